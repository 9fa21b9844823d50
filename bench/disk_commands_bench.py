"""The disk commands beside imgtool on the same images, whole processes, in one run: each pair
alternates A and B, RUNS times, and the medians and their ratio are printed. Also get --all
beside cp -r of the same files.

Usage: python3 bench/disk_commands_bench.py BUILD/kvr [RUNS, default 41] [FOLDER, default /tmp]
Needs imgtool (Debian's mame-tools). Every fixture is made by kvr itself; the bench checks
that both tools give the same bytes before timing them."""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The helpers the command-line tests use.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
import kvr_process  # noqa: E402
from kvr_process import read  # noqa: E402


def write(path, data):
    kvr_process.write(path, data, sync=True)

KVR = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 41
ROOT = sys.argv[3] if len(sys.argv) > 3 else "/tmp"
BLOCK = 2040


def run(args, cwd):
    p = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    if p.returncode != 0:
        sys.exit("failed: %s: %s" % (" ".join(args[:2]), p.stderr.decode()))


def timed(args, cwd, before=None):
    if before:
        before()
    t = time.perf_counter()
    run(args, cwd)
    return time.perf_counter() - t


def pair(name, a, b, cwd, before_a=None, before_b=None, cwd_b=None):
    ta, tb = [], []
    for _ in range(RUNS):
        ta.append(timed(a, cwd, before_a))
        tb.append(timed(b, cwd_b or cwd, before_b))
    ma, mb = statistics.median(ta), statistics.median(tb)
    print("%-40s %8.2f ms %8.2f ms %6.2f" % (name, ma * 1e3, mb * 1e3, ma / mb))
    return ma / mb


def main():
    if not shutil.which("imgtool"):
        sys.exit("imgtool is not installed")
    d = tempfile.mkdtemp(prefix="kvr-disk-bench-", dir=ROOT)
    rng = random.Random(1)
    try:
        def path(*names):
            return os.path.join(d, *names)

        blank = path("blank.fd")
        run([KVR, "format", blank], d)

        # A disk of 100 files of one block each.
        os.mkdir(path("hundred"))
        files = []
        for i in range(100):
            name = path("hundred", "F%03d.BIN" % i)
            write(name, rng.randbytes(rng.randint(1, BLOCK)))
            files.append(name)
        hundred = path("hundred.fd")
        shutil.copy(blank, hundred)
        run([KVR, "put", hundred, *files], d)

        # A full disk: 20 files of 1 to 15 blocks filling the 158 free ones.
        os.mkdir(path("full"))
        sizes = [rng.randint(1, 15) for _ in range(19)]
        while sum(sizes) > 157:
            sizes[sizes.index(max(sizes))] -= 1
        sizes.append(158 - sum(sizes))
        files = []
        for i, blocks in enumerate(sizes):
            name = path("full", "G%02d.DAT" % i)
            write(name, rng.randbytes(blocks * BLOCK - rng.randint(0, 254)))
            files.append(name)
        full = path("full.fd")
        shutil.copy(blank, full)
        run([KVR, "put", full, *files], d)

        # A 100 KB file, and a 60 KB program.
        write(path("BIG.BIN"), rng.randbytes(100 * 1024))
        lines, n, size = [], 10, 0
        while size < 69 * 1024:
            line = ('%d FOR I=1 TO %d:PRINT "Ligne %d";I*2+SIN(I):NEXT I:IF A$="" THEN GOTO %d'
                    % (n, n % 50 + 1, n, n))
            lines.append(line)
            size += len(line) - 8  # keywords shrink to tokens
            n += 10
        write(path("game.txt"), ("\n".join(lines) + "\n").encode())
        program = path("program.fd")
        shutil.copy(blank, program)
        run([KVR, "put", program, path("game.txt"), "--tokenize"], d)
        subprocess.run([KVR, "get", program, "GAME.BAS", "-o", d], check=True)
        print("program: %d bytes, %d lines" % (os.path.getsize(path("GAME.BAS")), len(lines)))

        # Both give the same bytes.
        os.mkdir(path("a"))
        os.mkdir(path("b"))
        run([KVR, "get", full, "--all", "-o", path("a")], d)
        run(["imgtool", "getall", "thom_fd", full], path("b"))
        for f in os.listdir(path("full")):
            assert read(path("a", f)) == read(path("full", f)) == read(path("b", f)), f
        run([KVR, "list", program + ":GAME.BAS", "-o", path("a.lst"), "--utf8"], d)
        run(["imgtool", "get", "thom_fd", program, "GAME.BAS", path("b.lst"),
             "--filter=thombas128"], d)
        assert read(path("a.lst")) == read(path("b.lst")), "the listings differ"

        def fresh(folder):
            def reset():
                shutil.rmtree(path(folder), ignore_errors=True)
                os.mkdir(path(folder))
            return reset

        def image(target):
            def reset():
                write(target, read(blank))
            return reset

        print("%-40s %11s %11s %6s" % ("job (median of %d)" % RUNS, "kvr", "other", "ratio"))
        pair("dir of a 100-file disk (imgtool dir)", [KVR, "dir", hundred],
             ["imgtool", "dir", "thom_fd", hundred], d)
        pair("get --all of a full disk (imgtool getall)", [KVR, "get", full, "--all", "-o", "a"],
             ["imgtool", "getall", "thom_fd", full], d, fresh("a"), fresh("b"), path("b"))
        pair("get --all of a full disk (cp -r)", [KVR, "get", full, "--all", "-o", "a"],
             ["cp", "-r", path("full"), path("b")], d, fresh("a"),
             lambda: shutil.rmtree(path("b"), ignore_errors=True))
        pair("put of a 100 KB file (imgtool put)", [KVR, "put", path("a.fd"), path("BIG.BIN")],
             ["imgtool", "put", "thom_fd", path("b.fd"), path("BIG.BIN"), "BIG.BIN"], d,
             image(path("a.fd")), image(path("b.fd")))
        pair("list IMAGE:NAME.BAS, 60 KB (imgtool get)",
             [KVR, "list", program + ":GAME.BAS", "-o", path("a.lst"), "--utf8", "--force"],
             ["imgtool", "get", "thom_fd", program, "GAME.BAS", path("b.lst"),
              "--filter=thombas128"], d)
    finally:
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()

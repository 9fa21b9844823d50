"""kvr pack and kvr unpack of a full disk beside cp of its image, whole processes, interleaved.

Usage: python3 bench/cli_image_bench.py KVR [RUNS] [FOLDER]

A full disk (.fd, every block but track 20 in one file, random bytes) is packed into a .KVR
(327,840 bytes) and written back onto a new .fd. Each run of each job starts from the same
state (its output file removed beforehand, outside the timing) and the jobs take turns, so a
busy machine slows them alike. Time is wall time from spawn to exit (posix_spawn, wait4).
Beside cp, kvr --version (the program's start and exit alone), a copy that flushes its file as the commands do (dd conv=fsync) and, where a C
compiler is at hand, the two commands with fsync turned into a no-op (an LD_PRELOAD shim made
here), which shows what the flushes cost.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# The disk and the helpers the command-line tests use.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
from kvr_process import full_disk  # noqa: E402

KVR = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 41
FOLDER = sys.argv[3] if len(sys.argv) > 3 else tempfile.mkdtemp(prefix="kvr-cli-bench-")
os.makedirs(FOLDER, exist_ok=True)

SHIM = r"""
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
"""


def path(name):
    return os.path.join(FOLDER, name)


def timed(argv, env=None):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, env if env is not None else os.environ)
    _, status, _ = os.wait4(pid, 0)
    took = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(argv))
    return took / 1e6


def timed_quiet(argv):
    # Standard output to /dev/null, as the others write nothing there.
    fd = os.open(os.devnull, os.O_WRONLY)
    saved = os.dup(1)
    os.dup2(fd, 1)
    try:
        return timed(argv)
    finally:
        os.dup2(saved, 1)
        os.close(saved)
        os.close(fd)


def remove(*names):
    for n in names:
        try:
            os.remove(path(n))
        except FileNotFoundError:
            pass


def main():
    with open(path("full.fd"), "wb") as f:
        f.write(full_disk())
    remove("full.KVR")
    subprocess.run([KVR, "pack", path("full.fd"), path("full.KVR")], check=True)
    cp, dd = shutil.which("cp"), shutil.which("dd")
    jobs = {
        "cp of the .fd": ([cp, path("full.fd"), path("copy.fd")], "copy.fd", None),
        "dd conv=fsync of the .fd": (
            [dd, "if=" + path("full.fd"), "of=" + path("flushed.fd"), "conv=fsync",
             "status=none"], "flushed.fd", None),
        "kvr --version (start and exit)": ([KVR, "--version"], "none", None),
        "kvr pack": ([KVR, "pack", path("full.fd"), path("out.KVR")], "out.KVR", None),
        "kvr unpack": ([KVR, "unpack", path("full.KVR"), path("new.fd")], "new.fd", None),
    }
    cc = shutil.which("cc")
    if cc:
        with open(path("nofsync.c"), "w") as f:
            f.write(SHIM)
        subprocess.run([cc, "-shared", "-fPIC", "-O2", "-o", path("nofsync.so"),
                        path("nofsync.c")], check=True)
        env = dict(os.environ, LD_PRELOAD=path("nofsync.so"))
        jobs["kvr pack, fsync a no-op"] = (jobs["kvr pack"][0], "out.KVR", env)
        jobs["kvr unpack, fsync a no-op"] = (jobs["kvr unpack"][0], "new.fd", env)

    times = {name: [] for name in jobs}
    order = list(jobs)
    for run in range(RUNS + 3):  # the first three warm the caches and are dropped
        random.Random(run).shuffle(order)
        for name in order:
            argv, output, env = jobs[name]
            remove(output)
            took = timed(argv, env) if output != "none" else timed_quiet(argv)
            if run >= 3:
                times[name].append(took)

    with open(path("new.fd"), "rb") as f, open(path("full.fd"), "rb") as g:
        if f.read() != g.read():
            sys.exit("the disk written back differs from the source")
    if os.path.getsize(path("out.KVR")) != 160 + 1280 * 256:
        sys.exit("the image is not the full disk's")

    median = {name: statistics.median(t) for name, t in times.items()}
    base, flushed = median["cp of the .fd"], median["dd conv=fsync of the .fd"]
    print(f"{RUNS} runs each, interleaved; folder {FOLDER}")
    print(f"{'job':32} {'median ms':>10} {'min ms':>8} {'/ cp':>6} {'/ dd fsync':>11}")
    for name in jobs:
        print(f"{name:32} {median[name]:10.2f} {min(times[name]):8.2f} "
              f"{median[name] / base:6.2f} {median[name] / flushed:11.2f}")


main()

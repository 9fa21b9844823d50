"""kvr pack and kvr unpack of a full disk beside a flushed copy of its image, and kvr dir of a
blank disk beside cat of the image: whole processes, side by side (bench/pairs.py).

Usage: python3 bench/cli_image_bench.py KVR [RUNS, default 41] [FOLDER]

A full disk (.fd, every block but track 20 in one file, random bytes) is packed into a .KVR
(327,840 bytes) and written back onto a new .fd. Each run starts from the same state (its
output file removed beforehand, outside the timing). The floor of both commands is
`dd bs=1M conv=fsync` of the .fd: a copy written in one piece and flushed, the durability the
commands give their output. The other pairs show what the floor and the start cost: dd with
its default 512-byte blocks, dd against cp, kvr --version against true.
"""
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
from kvr_process import full_disk, read  # noqa: E402
from pairs import HEADER, Job, pair  # noqa: E402

KVR = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 41
OWN_FOLDER = len(sys.argv) <= 3  # made here, removed at the end
FOLDER = sys.argv[3] if not OWN_FOLDER else tempfile.mkdtemp(prefix="kvr-cli-bench-")
os.makedirs(FOLDER, exist_ok=True)


def path(name):
    return os.path.join(FOLDER, name)


def removing(name):
    def remove():
        try:
            os.remove(path(name))
        except FileNotFoundError:
            pass
    return remove


def main():
    with open(path("full.fd"), "wb") as f:
        f.write(full_disk())
        f.flush()
        os.fsync(f.fileno())
    for name in ("full.KVR", "blank.fd"):
        removing(name)()
    Job([KVR, "pack", path("full.fd"), path("full.KVR")]).time()
    Job([KVR, "format", path("blank.fd")]).time()
    dd = shutil.which("dd")

    def dd_copy(output, block=None):
        argv = [dd, "if=" + path("full.fd"), "of=" + path(output), "conv=fsync", "status=none"]
        if block:
            argv.insert(1, "bs=" + block)
        return Job(argv, before=removing(output))

    print(f"{RUNS} runs of each, alternating; folder {FOLDER}")
    print(HEADER)
    pair("kvr pack / dd bs=1M conv=fsync of the .fd",
         Job([KVR, "pack", path("full.fd"), path("out.KVR")], before=removing("out.KVR")),
         dd_copy("flushed.fd", "1M"), RUNS, 1.15)
    pair("kvr unpack / dd bs=1M conv=fsync of the .fd",
         Job([KVR, "unpack", path("full.KVR"), path("new.fd")], before=removing("new.fd")),
         dd_copy("flushed.fd", "1M"), RUNS, 1.15)
    pair("kvr dir of a blank disk / cat of the image", Job([KVR, "dir", path("blank.fd")]),
         Job(["cat", path("blank.fd")]), RUNS, 1.3)
    pair("dd conv=fsync (512-byte blocks) / bs=1M", dd_copy("small.fd"), dd_copy("flushed.fd", "1M"),
         RUNS)
    pair("dd bs=1M conv=fsync / cp of the .fd", dd_copy("flushed.fd", "1M"),
         Job(["cp", path("full.fd"), path("copy.fd")], before=removing("copy.fd")), RUNS)
    pair("kvr --version / true", Job([KVR, "--version"]), Job(["true"]), RUNS)

    if read(path("new.fd")) != read(path("full.fd")):
        sys.exit("the disk written back differs from the source")
    if read(path("out.KVR")) != read(path("full.KVR")) or \
            os.path.getsize(path("out.KVR")) != 160 + 1280 * 256:
        sys.exit("the image is not the full disk's")


try:
    main()
finally:
    if OWN_FOLDER:
        shutil.rmtree(FOLDER, ignore_errors=True)

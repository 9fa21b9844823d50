"""The interactive program's first screen with four --disk beside the first screen with none:
time from posix_spawn to the last text of the main menu's first frame on the terminal, side by
side (bench/pairs.py).

Usage: python3 bench/first_screen_bench.py KVR [RUNS, default 41]

kvr runs in a pseudo-terminal of 80x25 (TERM=xterm-256color); each run is left by Escape and a
key once its screen is timed. The four disks are full-disk .sap images (every block but track
20 in one file, random bytes), the format whose decoding costs most: two .fd faces would
only be read."""
import fcntl
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
from kvr_process import full_disk  # noqa: E402
from pairs import HEADER, Job, pair  # noqa: E402

KVR = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 41
VERSION = subprocess.run([KVR, "--version"], check=True, stdout=subprocess.PIPE).stdout.split()[1]
LAST = b"Version " + VERSION  # the end of the menu's bottom line, drawn last
ENV = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")


def read_until(fd, needle, timeout=5.0):
    seen = bytearray()
    end = time.monotonic() + timeout
    while needle not in seen:
        left = end - time.monotonic()
        if left <= 0:
            sys.exit("%r did not appear" % needle)
        if select.select([fd], [], [], left)[0]:
            seen += os.read(fd, 65536)
    return seen


def first_screen(argv):
    """Milliseconds from the spawn to the frame's last text; then the program is left."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    actions = [(os.POSIX_SPAWN_DUP2, slave, n) for n in (0, 1, 2)]
    actions += [(os.POSIX_SPAWN_CLOSE, master), (os.POSIX_SPAWN_CLOSE, slave)]
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, ENV, file_actions=actions, setsid=True)
    os.close(slave)
    read_until(master, LAST)
    took = (time.perf_counter_ns() - start) / 1e6
    os.write(master, b"\x1b")
    read_until(master, "Toutes remarques".encode())
    os.write(master, b"x")
    try:
        while os.read(master, 65536):
            pass
    except OSError:  # the terminal's other end closed
        pass
    _, status, _ = os.wait4(pid, 0)
    os.close(master)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: " + " ".join(argv))
    return took


def main():
    folder = tempfile.mkdtemp(prefix="kvr-screen-bench-")
    with open(os.path.join(folder, "full.fd"), "wb") as f:
        f.write(full_disk())
    disks = []
    for i in range(4):
        sap = os.path.join(folder, "disk%d.sap" % i)
        subprocess.run([KVR, "convert", os.path.join(folder, "full.fd"), sap], check=True)
        disks += ["--disk", sap]
    four, none = [KVR, *disks], [KVR]
    print("%d runs of each, alternating; folder %s" % (RUNS, folder))
    print(HEADER)
    try:
        pair("first screen, four --disk .sap / none", Job(four, timer=lambda: first_screen(four)),
             Job(none, timer=lambda: first_screen(none)), RUNS, 1.1)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


main()

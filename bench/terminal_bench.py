"""Terminal figures of kvr at its main menu: idle CPU, bytes for one menu move, Escape delay.

Usage: python3 bench/terminal_bench.py build/kvr
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "shell"))
from ptyrun import PtyRun  # noqa: E402

KVR = os.path.abspath(sys.argv[1])
TITLE = b"Lecture des disquettes THOMSON"
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def idle_cpu(seconds=10):
    run = PtyRun([KVR], term="tmux-256color")
    run.wait_for(TITLE)
    run.read_for(0.5)
    before = cpu_seconds(run.pid)
    run.read_for(seconds)
    used = cpu_seconds(run.pid) - before
    run.leave()
    return used


def bytes_for_down():
    run = PtyRun([KVR], term="tmux-256color")
    run.wait_for(TITLE)
    run.read_for(0.5)
    start = len(run.output)
    run.send(b"\x1bOB")  # kcud1 in keypad mode
    run.read_for(0.5)
    n = len(run.output) - start
    run.leave()
    return n


def escape_delay():
    run = PtyRun([KVR], term="tmux-256color")
    run.wait_for(TITLE)
    run.read_for(0.5)
    start = len(run.output)
    t = time.monotonic()
    run.send(b"\x1b")
    run.wait_for("Toutes remarques".encode(), start=start)
    delay = time.monotonic() - t
    run.send(b"x")
    run.wait_exit()
    return delay


if __name__ == "__main__":
    print(f"idle CPU over 10 s at the main menu: {idle_cpu():.3f} s")
    print(f"bytes written for one Down arrow (tmux-256color): {bytes_for_down()}")
    delays = sorted(escape_delay() for _ in range(5))
    print("Escape to exit screen: " + ", ".join(f"{d * 1000:.1f} ms" for d in delays))

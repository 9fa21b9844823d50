"""Terminal figures of kvr: idle CPU at the main menu and in the PC file selector (its listing
paused by a held button, its page prompt), bytes for one menu move, Escape delay.

Usage: python3 bench/terminal_bench.py build/kvr
"""
import os
import sys
import tempfile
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


def selector_cpu(seconds=5):
    """CPU over `seconds` with the left button held in the selector's listing (which pauses
    it), then over `seconds` at the page prompt."""
    with tempfile.TemporaryDirectory() as folder:
        for i in range(30):
            with open(os.path.join(folder, f"F{i:03d}.BAS"), "wb") as f:
                f.write(b"x")
        run = PtyRun([KVR, "--mount", "C=" + folder], term="tmux-256color")
        run.wait_for(b"Fin du programme")
        run.read_for(0.3)
        run.send(b"\x1bOB\r")  # item 2
        run.wait_for(b"Entrez le Lecteur")
        run.send(b"\r")
        run.wait_for(b"Chemin")
        run.send(b"\x1b[<0;30;12M")  # the left button goes down and stays
        run.read_for(0.2)
        run.send(b"\r")
        run.read_for(0.5)
        before = cpu_seconds(run.pid)
        run.read_for(seconds)
        held = cpu_seconds(run.pid) - before
        start = len(run.output)
        run.send(b"\x1b[<0;30;12m")  # released: the listing goes on to its page prompt
        run.wait_for(b"Presser une touche", start=start)
        run.read_for(0.5)
        before = cpu_seconds(run.pid)
        run.read_for(seconds)
        prompt = cpu_seconds(run.pid) - before
        start = len(run.output)
        run.send(b"f")
        run.wait_for(b"MENU GENERAL", start=start)
        run.leave(start=start)
        return held, prompt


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
    held, prompt = selector_cpu()
    print(f"CPU over 5 s in the PC file selector: listing paused by a held button {held:.3f} s, "
          f"at the page prompt {prompt:.3f} s")
    print(f"bytes written for one Down arrow (tmux-256color): {bytes_for_down()}")
    delays = sorted(escape_delay() for _ in range(5))
    print("Escape to exit screen: " + ", ".join(f"{d * 1000:.1f} ms" for d in delays))

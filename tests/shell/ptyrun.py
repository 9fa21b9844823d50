"""Runs kvr in a pseudo-terminal: shared by the real-terminal test and the benchmarks."""
import fcntl
import os
import pty
import resource
import select
import signal
import struct
import termios
import time


class PtyRun:
    def __init__(self, argv, cols=80, rows=25, term="xterm-256color", env=None):
        self.output = bytearray()
        pid, fd = pty.fork()
        if pid == 0:
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # crash cases leave no core
            e = dict(os.environ)
            e.update({"TERM": term, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"})
            if env:
                e.update(env)
            os.execve(argv[0], argv, e)
        self.pid, self.fd = pid, fd
        self.resize(cols, rows)
        self.status = None
        self.rusage = None

    def resize(self, cols, rows):
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def read_for(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self._read(max(0.0, end - time.monotonic()))

    def _read(self, timeout):
        r, _, _ = select.select([self.fd], [], [], timeout)
        if r:
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return False
            self.output += data
            return bool(data)
        return False

    def wait_for(self, needle, timeout=5.0, start=0):
        """Reads until needle appears after offset start; returns the time it took."""
        t0 = time.monotonic()
        end = t0 + timeout
        while needle not in self.output[start:]:
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{needle!r} did not appear")
            self._read(min(left, 0.05))
        return time.monotonic() - t0

    def wait_match(self, pattern, timeout=5.0, start=0):
        """Reads until the compiled bytes regex matches after offset start; returns the match."""
        end = time.monotonic() + timeout
        while True:
            m = pattern.search(self.output, start)
            if m:
                return m
            left = end - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{pattern.pattern!r} did not appear")
            self._read(min(left, 0.05))

    def send(self, data):
        os.write(self.fd, data)

    def modes(self):
        return termios.tcgetattr(self.fd)

    def leave(self, start=0):
        """From the main menu: Escape, the exit screen (after offset start), a key; the status."""
        self.send(b"\x1b")
        self.wait_for("Toutes remarques".encode(), start=start)
        self.send(b"x")
        return self.wait_exit()

    def wait_exit(self, timeout=5.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self._read(0.02)
            pid, status, rusage = os.wait4(self.pid, os.WNOHANG)
            if pid:
                self.rusage = rusage
                self.status = os.waitstatus_to_exitcode(status)
                while self._read(0.05):
                    pass
                return self.status
        os.kill(self.pid, signal.SIGKILL)
        raise TimeoutError("kvr did not exit")

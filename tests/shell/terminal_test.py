"""kvr in a real pseudo-terminal of 80x25: the main screen, the way out, the terminal given
back; a stop by signal; launcher errors before the screen is touched."""
import os
import re
import signal
import subprocess
import tempfile
import sys
import termios
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from ptyrun import PtyRun  # noqa: E402

KVR = os.path.abspath(sys.argv.pop(1))
TITLE = b"Lecture des disquettes THOMSON  Transfert/Transcodage des Fichiers"


def cooked(run):
    lflag = run.modes()[3]
    return bool(lflag & termios.ICANON) and bool(lflag & termios.ECHO) and bool(lflag & termios.ISIG)


# A menu item line as curses redraws it: the cursor put at its start (column 13), then the
# colour changes. The highlight is light grey on black (SGR 37, 40); other items are on grey.
ITEM_LINE = re.compile(rb"\x1b\[(\d+);13H((?:\x1b\[[0-9;]*m)+)")


def highlighted_rows(data):
    return {int(m.group(1)) for m in ITEM_LINE.finditer(data)
            if b"40" in re.findall(rb"\d+", m.group(2))}


class RealTerminal(unittest.TestCase):
    def test_cursor_keys_in_either_form_move_the_menu(self):
        # xterm-256color lists the ESC O forms, linux the ESC [ forms: each must take both.
        steps = [(b"\x1b[B", 6), (b"\x1bOB", 8), (b"\x1b[A", 6), (b"\x1bOA", 4),
                 (b"\x1b[H", 20), (b"\x1b[F", 4), (b"\x1bOH", 20), (b"\x1bOF", 4)]
        # (Home and End wrap round in this menu: Home highlights item 9, End item 1.)
        for term in ("xterm-256color", "linux"):
            run = PtyRun([KVR], term=term)
            run.wait_for(b"Fin du programme")
            run.read_for(0.1)
            for seq, row in steps:
                start = len(run.output)
                run.send(seq)
                run.wait_match(ITEM_LINE, start=start)
                run.read_for(0.1)
                self.assertEqual(highlighted_rows(run.output[start:]), {row}, (term, seq))
            self.assertNotIn("Toutes remarques".encode(), run.output, term)
            self.assertEqual(run.leave(), 0, term)

    def test_main_screen_escape_and_exit(self):
        run = PtyRun([KVR, "--mount", "C=" + os.getcwd()])
        before = run.modes()
        run.wait_for(TITLE)
        self.assertFalse(cooked(run), "the program runs the terminal raw")
        self.assertIn(b"\x1b[?1003h\x1b[?1006h", run.output)
        self.assertEqual(run.leave(), 0)
        self.assertTrue(cooked(run))
        self.assertEqual(run.modes()[3], before[3])
        out = bytes(run.output)
        self.assertGreater(out.rfind(b"\x1b[?1003l"), out.rfind(b"\x1b[?1003h"))

    def test_click_without_motion_chooses_the_clicked_item(self):
        # A terminal that reports clicks but no motion: press and release on item 2 (row 6).
        with tempfile.TemporaryDirectory() as folder:
            run = PtyRun([KVR, "--mount", "C=" + folder])
            run.wait_for(b"Fin du programme")
            run.read_for(0.1)
            start = len(run.output)
            run.send(b"\x1b[<0;30;6M")
            run.read_for(0.1)
            run.send(b"\x1b[<0;30;6m")
            run.wait_for(b"Selecteur de fichiers", start=start)  # item 1 would ask for a disk
            run.wait_for(b"Entrez le Lecteur", start=start)
            run.send(b"\r")
            run.wait_for(b"Chemin", start=start)
            run.send(b"\r")
            run.wait_for(b"Fin du catalogue", start=start)
            start = len(run.output)
            run.send(b"x")
            run.wait_for(b"MENU GENERAL", start=start)
            self.assertEqual(run.leave(start=start), 0)

    def test_reports_beyond_the_screen_are_harmless(self):
        # Cells far past the screen, as a broken or hostile terminal may report them, then an
        # overlong report and one cut short: the menu stays and works.
        run = PtyRun([KVR])
        run.wait_for(b"Fin du programme")
        run.read_for(0.1)
        for report in [b"\x1b[<35;300000000;1M", b"\x1b[<35;1;300000000M",
                       b"\x1b[<35;99999999999999999999;99999999999999999999M",
                       b"\x1b[<35;" + b"9" * 200 + b";1M", b"\x1b[<35;12",
                       b"\x1b[<35;30;6M"]:  # at last a plain move onto item 2
            run.send(report)
            run.read_for(0.1)
        start = len(run.output)
        run.send(b"\x1b[B")
        run.wait_match(ITEM_LINE, start=start)
        run.read_for(0.1)
        self.assertEqual(highlighted_rows(run.output[start:]), {8})
        self.assertEqual(run.leave(start=start), 0)

    def test_item_four_writes_a_listing(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "GAME.BAS"), "wb") as f:
                f.write(bytes.fromhex("FF000A" "0008000AAB204100" "0000"))
            run = PtyRun([KVR, "--mount", "C=" + folder])
            run.wait_for(TITLE)
            for key in [b"\x1bOB"] * 3 + [b"\r"]:  # item 4 (keypad mode arrows)
                run.send(key)
            run.wait_for(b"Entrez le Lecteur")
            start = len(run.output)
            run.send(b"\r")
            # Only changed cells travel: "Entrez le " is already on the row.
            run.wait_for(b"Chemin", start=start)
            run.send(b"\r")
            run.wait_for(b"Fin du catalogue")
            run.send(b"x")
            run.wait_for(b"Entrez le Numero du fichier")
            run.send(b"1\r")
            run.wait_for(b"Entrez Son Extension")
            run.send(b"BAS\r")
            run.wait_for(b" OK ...")
            start = len(run.output)
            run.send(b"x")
            run.wait_for(b"MENU GENERAL", start=start)
            self.assertEqual(run.leave(start=start), 0)
            with open(os.path.join(folder, "GAME.TXT"), "rb") as f:
                self.assertEqual(f.read(), b"10 PRINT A\r\n")

    def test_signals_give_the_terminal_back(self):
        # Stop signals end the program through its way out, with 128 + the signal; crash
        # signals give the terminal back from the handler, then die by the signal.
        stops = [signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGABRT,
                 signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE, signal.SIGXCPU,
                 signal.SIGXFSZ]
        crashes = [signal.SIGSEGV, signal.SIGBUS, signal.SIGFPE, signal.SIGILL]
        cases = ([(s.name, [s], 128 + s) for s in stops] +
                 [(s.name, [s], -s) for s in crashes] +
                 [("SIGTERM twice", [signal.SIGTERM] * 2, 128 + signal.SIGTERM)])
        master, slave = os.openpty()
        fresh = termios.tcgetattr(slave)[:4]
        os.close(master)
        os.close(slave)
        for name, sigs, status in cases:
            run = PtyRun([KVR])
            run.wait_for(TITLE)
            for sig in sigs:
                os.kill(run.pid, sig)
            self.assertEqual(run.wait_exit(), status, name)
            self.assertEqual(run.modes()[:4], fresh, name)
            out = bytes(run.output)
            self.assertGreater(out.rfind(b"\x1b[?1003l"), out.rfind(b"\x1b[?1003h"), name)
            self.assertGreater(out.rfind(b"\x1b[?1049l"), out.rfind(b"\x1b[?1049h"), name)

    def test_ctrl_c_stops_like_sigint(self):
        run = PtyRun([KVR])
        run.wait_for(TITLE)
        run.send(b"\x03")
        self.assertEqual(run.wait_exit(), 128 + signal.SIGINT)
        self.assertTrue(cooked(run))

    def test_resize_shows_a_notice_then_redraws(self):
        run = PtyRun([KVR])
        run.wait_for(TITLE)
        run.resize(70, 20)
        os.kill(run.pid, signal.SIGWINCH)
        start = len(run.output)
        run.wait_for(b"needs a terminal of 80x25", start=start)
        run.resize(80, 25)
        os.kill(run.pid, signal.SIGWINCH)
        run.wait_for(TITLE, start=len(run.output))
        self.assertEqual(run.leave(), 0)

    def test_disk_swap_key_shows_the_disk_over_row_25_for_two_seconds(self):
        with tempfile.TemporaryDirectory() as folder:
            for name in ("a.fd", "b.fd"):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(bytes(327680))
            run = PtyRun([KVR, "--disk", os.path.join(folder, "a.fd"), "--disk",
                          os.path.join(folder, "b.fd"), "--mount", "C=" + folder])
            run.wait_for(b"Version 1.2")
            start = len(run.output)
            run.send(b"\x1b[24~")  # F12
            run.wait_for(b"A: b.fd (2/3)", start=start)
            shown = len(run.output)
            took = run.wait_for(b"Version 1.2", start=shown, timeout=4.0)
            self.assertGreater(took, 1.5, "row 25 comes back after about two seconds")
            self.assertEqual(run.leave(start=len(run.output)), 0)

    def test_small_terminal_is_a_launcher_error(self):
        run = PtyRun([KVR], cols=79, rows=25)
        self.assertEqual(run.wait_exit(), 2)
        self.assertIn(b"at least 80x25", run.output)
        self.assertNotIn(b"\x1b[", run.output, "the screen is not touched")

    def test_launcher_errors_print_one_line_and_exit_2(self):
        cases = [
            ([KVR, "--bogus"], "unknown option"),
            ([KVR, "--mount", "C=/no/such/dir"], "is not a folder"),
            ([KVR], "must be a terminal"),  # stdin is not a terminal here
        ]
        for argv, text in cases:
            p = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True)
            self.assertEqual(p.returncode, 2, argv)
            self.assertIn(text, p.stderr)
            self.assertEqual(p.stderr.count("\n"), 1, p.stderr)
            self.assertEqual(p.stdout, "")

    def test_help_and_version(self):
        p = subprocess.run([KVR, "--help"], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0)
        self.assertIn("--mount X=DIR", p.stdout)
        p = subprocess.run([KVR, "--version"], capture_output=True, text=True)
        self.assertIn("1.2", p.stdout)


if __name__ == "__main__":
    unittest.main()

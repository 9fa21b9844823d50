"""Menu items 8 and 3 in a real pseudo-terminal: a blank disk formatted by item 7, a PC file
copied onto it by item 8 (chosen in the selector), then chosen in the picker of item 3 and
copied back into C:\\OUT."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "shell"))
from ptyrun import PtyRun  # noqa: E402

KVR = os.path.abspath(sys.argv.pop(1))
TITLE = b"Lecture des disquettes THOMSON"
MENU = b"MENU GENERAL"
DOWN, UP, ENTER = b"\x1bOB", b"\x1bOA", b"\r"  # keypad mode
DATA = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(5000))


class TransfersInTheTerminal(unittest.TestCase):
    def test_items_eight_and_three(self):
        with tempfile.TemporaryDirectory() as folder:
            c = os.path.join(folder, "c")
            os.makedirs(os.path.join(c, "OUT"))
            with open(os.path.join(c, "GAME.BAS"), "wb") as f:
                f.write(DATA)
            run = PtyRun([KVR, "--disk", os.path.join(folder, "disk.fd"), "--mount", "C=" + c])
            run.wait_for(TITLE)
            for key in [UP] * 3 + [ENTER]:  # item 7: format the blank disk
                run.send(key)
            run.wait_for(b"[Echappement] pour abandonner")
            start = len(run.output)
            run.send(b" ")
            run.wait_for(MENU, start=start, timeout=10)

            start = len(run.output)
            for key in [DOWN] * 7 + [ENTER]:  # item 8
                run.send(key)
            run.wait_for(b"Entrez le Lecteur", start=start)
            run.send(ENTER)
            run.wait_for(b"Chemin", start=start)
            run.send(ENTER)
            run.wait_for(b"Presser une touche", start=start)
            run.send(b"x")
            run.wait_for(b"Entrez le Numero", start=start)
            run.send(b"1" + ENTER)  # GAME, before the folder OUT
            run.wait_for(b"Entrez Son Extension", start=start)
            run.send(b"BAS" + ENTER)
            run.wait_for(b"Type du fichier", start=start)
            run.send(b"1")
            run.wait_for(b"Mettez votre disquette THOMSON", start=start)
            start = len(run.output)
            run.send(b" ")
            run.wait_for(MENU, start=start)

            start = len(run.output)
            for key in [DOWN] * 2 + [ENTER]:  # item 3
                run.send(key)
            run.wait_for("Insérez une disquette TO".encode(), start=start)
            run.send(b" ")
            run.wait_for(b"GAME    .BAS", start=start)
            run.send(b" " + ENTER)
            run.wait_for(b"Copie vers", start=start)
            start = len(run.output)
            run.send(b"C:\\OUT\\" + ENTER)
            run.wait_for(MENU, start=start)
            self.assertEqual(run.leave(start=start), 0)
            with open(os.path.join(c, "OUT", "GAME.BAS"), "rb") as f:
                self.assertEqual(f.read(), DATA)


if __name__ == "__main__":
    unittest.main()

"""Menu items 5 and 6 in a real pseudo-terminal: a disk formatted by item 7 with a file-backed
image, packed into C:\\DISK.KVR by item 5, then written back onto a blank disk by item 6."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "shell"))
from ptyrun import PtyRun  # noqa: E402

KVR = os.path.abspath(sys.argv.pop(1))
TITLE = b"Lecture des disquettes THOMSON"
MENU = b"MENU GENERAL"  # redrawn after an action; the unchanged title is not sent again
DOWN, UP, ENTER = b"\x1bOB", b"\x1bOA", b"\r"  # keypad mode



class ImageInTheTerminal(unittest.TestCase):
    def test_items_five_and_six(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "source.fd")
            copy = os.path.join(folder, "copy.fd")

            run = PtyRun([KVR, "--disk", source, "--mount", "C=" + folder])
            run.wait_for(TITLE)
            for key in [UP] * 3 + [ENTER]:  # item 7: format the blank disk
                run.send(key)
            run.wait_for(b"[Echappement] pour abandonner")
            run.send(b" ")
            start = len(run.output)
            run.wait_for(MENU, start=start, timeout=10)

            for key in [DOWN] * 4 + [ENTER]:  # item 5
                run.send(key)
            run.wait_for(b"Compactage d'une disquette Thomson vers un fichier PC", start=start)
            run.send(b"  C:\\disk  " + ENTER)
            run.wait_for(b"Inserez la Disquette THOMSON SVP", start=start)
            start = len(run.output)
            run.send(b" ")
            run.wait_for(MENU, start=start, timeout=10)
            self.assertEqual(run.leave(start=start), 0)
            image = os.path.join(folder, "DISK.KVR")
            self.assertEqual(os.path.getsize(image), 4256)

            run = PtyRun([KVR, "--disk", copy, "--mount", "C=" + folder])
            run.wait_for(TITLE)
            for key in [DOWN] * 5 + [ENTER]:  # item 6
                run.send(key)
            run.wait_for("Décompactage d'un fichier PC".encode(), timeout=5)
            run.send(b"C:\\DISK" + ENTER)
            run.wait_for(b"Inserez une disquette dans le lecteur")
            run.send(b" ")
            run.wait_for(b"[Echappement] pour abandonner")
            start = len(run.output)
            run.send(b" ")
            run.wait_for(MENU, start=start, timeout=10)
            self.assertEqual(run.leave(start=start), 0)

            with open(source, "rb") as a, open(copy, "rb") as b:
                self.assertEqual(a.read()[20 * 4096:21 * 4096], b.read()[20 * 4096:21 * 4096],
                                 "track 20 written back")
            with open(image, "rb") as f:
                self.assertEqual(len(f.read()), 4256, "the image is read, not changed")


if __name__ == "__main__":
    unittest.main()

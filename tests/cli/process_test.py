"""kvr COMMAND as a whole process: no terminal (TERM unset, standard input and output
redirected), one line per error, the exit statuses."""
import os
import subprocess
import sys
import tempfile
import unittest

import kvr_process

KVR = os.path.abspath(sys.argv.pop(1))
# 10 PRINT"Café" (the accent as the machine stores it), 20 END; the length word counts one more
# than the bytes after the header, as the machine writes it.
PROGRAM = bytes.fromhex("FF0017" "000E000AAB2243616616426522" "00" "0006001480" "00" "0000")
LISTING = '10 PRINT"Café"\n20 END\n'.encode()
CP437_LISTING = b'10 PRINT"Caf\x82"\r\n20 END\r\n'


def kvr(*args, stdout=subprocess.PIPE):
    return kvr_process.run(KVR, *args, stdout=stdout)


class Commands(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name, content=None):
        p = os.path.join(self.dir.name, name)
        if content is not None:
            with open(p, "wb") as f:
                f.write(content)
        return p

    def test_list_to_redirected_output(self):
        game = self.path("GAME.BAS", PROGRAM)
        p = kvr("list", game)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, LISTING, b""))
        with open(self.path("OUT.TXT"), "wb") as out:
            p = kvr("list", game, "--cp437", stdout=out)
        self.assertEqual(p.returncode, 0)
        with open(self.path("OUT.TXT"), "rb") as f:
            self.assertEqual(f.read(), CP437_LISTING)

    def test_list_and_tokenize_read_standard_input(self):
        with open(self.path("GAME.BAS", PROGRAM), "rb") as game:
            p = subprocess.run([KVR, "list", "-"], stdin=game, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=kvr_process.ENV, timeout=60)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, LISTING, b""))
        out = self.path("OUT.BAS")
        p = subprocess.run([KVR, "tokenize", "-", "-o", out], input=LISTING,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=kvr_process.ENV,
                           timeout=60)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), PROGRAM)
        # Without -o, the program of a listing from standard input goes to standard output.
        p = subprocess.run([KVR, "tokenize", "-"], input=LISTING, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=kvr_process.ENV, timeout=60)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, PROGRAM, b""))
        # A pipe that never ends is read to the bound, no further, and nothing is written.
        for args, bound in ((["list", "-"], b"any BASIC program file"),
                            (["tokenize", "-"], b"the listing of any program")):
            zeros = subprocess.Popen(["cat", "/dev/zero"], stdout=subprocess.PIPE)
            p = subprocess.run([KVR, *args], stdin=zeros.stdout, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=kvr_process.ENV, timeout=60)
            zeros.kill()
            zeros.wait()
            self.assertEqual((p.returncode, p.stdout), (1, b""), args)
            self.assertIn(b"is larger than " + bound + b" can be", p.stderr)

    def test_tokenize_then_list(self):
        txt = self.path("GAME.TXT", '10 PRINT"Café"\n20 END\n'.encode())
        p = kvr("tokenize", txt)
        self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", b""))
        with open(self.path("GAME.BAS"), "rb") as f:
            self.assertEqual(f.read(), PROGRAM)
        self.assertEqual(kvr("list", self.path("GAME.BAS")).stdout, LISTING)

    def test_errors_are_one_line_with_their_status(self):
        game = self.path("GAME.BAS", PROGRAM)
        bad = self.path("BAD.BAS", PROGRAM[:-3])
        out = self.path("BAD.TXT")
        cases = [
            (["list"], 2, "FILE.BAS is required"),
            (["list", game, "--bogus"], 2, "--bogus"),
            (["tokenize", game, "--basic", "2"], 2, "--basic"),
            (["list", bad, "-o", out], 1, "error 200 (the BASIC program is malformed)"),
            (["list", self.path("NONE.BAS")], 1, "No such file or directory"),
            (["list", game, "-o", game], 2, "itself: the output would destroy the input"),
            (["list", game, "-o", game, "--force"], 2, "itself"),
            (["list", self.path("GAME.TXT", b"10 PRINT\n")], 1,
             "GAME.TXT: is text, not a tokenized BASIC program"),
            # A path is bytes: one that is no UTF-8 is shown byte by byte.
            (["list", self.path("d\udce9j\u00e0.BAS")], 1, "d\\xE9j\u00e0.BAS: cannot open it"),
        ]
        kvr_process.assert_one_line_errors(self, KVR, cases)
        self.assertFalse(os.path.exists(out))
        with open(game, "rb") as f:
            self.assertEqual(f.read(), PROGRAM)

    def test_a_full_standard_output_is_a_failure(self):
        with open("/dev/full", "wb") as full:
            p = kvr("list", self.path("GAME.BAS", PROGRAM), stdout=full)
        self.assertEqual(p.returncode, 1)
        self.assertEqual(p.stderr, b"kvr list: standard output: cannot write\n")
        # --help and --version report it as every command does.
        for args, says in ((["list", "--help"], b"kvr list: standard output: cannot write\n"),
                           (["--help"], b"kvr: standard output: cannot write\n"),
                           (["--version"], b"kvr: standard output: cannot write\n")):
            with open("/dev/full", "wb") as full:
                p = kvr(*args, stdout=full)
            self.assertEqual((p.returncode, p.stderr), (1, says), args)

    def test_help_lists_and_documents_the_commands(self):
        p = kvr("--help")
        self.assertEqual(p.returncode, 0)
        text = p.stdout.decode()
        self.assertIn("--mount X=DIR", text)
        self.assertIn("\n  kvr list FILE.BAS", text)
        self.assertIn("\n  kvr tokenize FILE.TXT", text)
        for word in ("list", "tokenize"):
            p = kvr(word, "--help")
            self.assertEqual((p.returncode, p.stderr), (0, b""))
            self.assertIn(b"Example:\n  kvr " + word.encode(), p.stdout)


if __name__ == "__main__":
    unittest.main()

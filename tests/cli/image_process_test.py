"""The whole-disk commands as whole processes: no terminal, a full disk packed, written back,
checked, converted and dumped, the statuses and the one-line errors."""
import json
import os
import random
import subprocess
import sys
import tempfile
import unittest

KVR = os.path.abspath(sys.argv.pop(1))
ENV = {k: v for k, v in os.environ.items() if k != "TERM"}


def full_disk():
    """A .fd whose blocks but track 20 all belong to DISK.BIN, random bytes."""
    rng = random.Random(5)
    data = bytearray(rng.randbytes(80 * 4096))
    system = bytearray(b"\xff" * 4096)
    system[0:8] = b"KVRVER1 "
    chain = [b for b in range(160) if b not in (40, 41)]
    system[256] = 0
    system[257 + 40] = system[257 + 41] = 0xFE
    for i, b in enumerate(chain):
        system[257 + b] = chain[i + 1] if i + 1 < len(chain) else 0xC8
    entry = bytearray(32)
    entry[0:11] = b"DISK    BIN"
    entry[15] = 255
    system[512:544] = entry
    data[20 * 4096:21 * 4096] = system
    return bytes(data)


def kvr(*args):
    return subprocess.run([KVR, *args], stdin=subprocess.DEVNULL, capture_output=True,
                          env=ENV, timeout=60)


class DiskCommands(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_pack_unpack_check_convert_dump(self):
        disk = full_disk()
        with open(self.path("full.fd"), "wb") as f:
            f.write(disk)
        steps = [
            ("pack", self.path("full.fd"), self.path("full.KVR")),
            ("unpack", self.path("full.KVR"), self.path("copy.sap")),
            ("convert", self.path("copy.sap"), self.path("copy.fd")),
        ]
        for args in steps:
            p = kvr(*args)
            self.assertEqual((p.returncode, p.stdout, p.stderr), (0, b"", b""), args)
        self.assertEqual(os.path.getsize(self.path("full.KVR")), 160 + 1280 * 256)
        with open(self.path("copy.fd"), "rb") as f:
            self.assertEqual(f.read(), disk, "every sector comes back")

        p = kvr("check", self.path("copy.sap"))
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        self.assertEqual(p.stdout.decode(), self.path("copy.sap") + ": no errors, no warnings\n")
        p = kvr("dump", self.path("copy.fd"), "20", "2")
        self.assertEqual(p.returncode, 0)
        self.assertTrue(p.stdout.startswith(b"track 20, sector 2\n0000  00 01 02 03"), p.stdout)

        # A loop in the chain: status 1, the finding on standard output, one line on error.
        damaged = bytearray(disk)
        damaged[20 * 4096 + 257 + 3] = 2
        with open(self.path("loop.fd"), "wb") as f:
            f.write(damaged)
        p = kvr("check", self.path("loop.fd"), "--json")
        self.assertEqual(p.returncode, 1)
        report = json.loads(p.stdout)
        self.assertEqual(report["image"], self.path("loop.fd"))
        self.assertIn({"what": "chain loops", "where": "file DISK.BIN, block 3"}, report["errors"])
        self.assertEqual(p.stderr.decode().count("\n"), 1, p.stderr)

    def test_errors_are_one_line_with_their_status(self):
        with open(self.path("cut.fd"), "wb") as f:
            f.write(bytes(1000))
        cases = [
            (["pack", self.path("cut.fd"), self.path("x.KVR")], 1, "not 1000"),
            (["unpack", self.path("none.KVR"), self.path("x.fd")], 1, "No such file"),
            (["dump", self.path("cut.fd"), "99"], 2, "TRACK"),
            (["check"], 2, "IMAGE is required"),
        ]
        for args, status, text in cases:
            p = kvr(*args)
            err = p.stderr.decode()
            self.assertEqual(p.returncode, status, args)
            self.assertEqual(p.stdout, b"", args)
            self.assertEqual(err.count("\n"), 1, err)
            self.assertTrue(err.startswith("kvr " + args[0] + ": "), err)
            self.assertIn(text, err)
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["cut.fd"])


if __name__ == "__main__":
    unittest.main()

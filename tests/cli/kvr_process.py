"""What the command-line process tests (and the command benchmarks) share: kvr run as a script
runs it, with no terminal, the files they read and write, and the disk they are given."""
import os
import random
import subprocess

ENV = {k: v for k, v in os.environ.items() if k != "TERM"}


def run(kvr, *args, cwd=None, stdout=subprocess.PIPE):
    return subprocess.run([kvr, *args], stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, env=ENV, cwd=cwd, timeout=60)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data, sync=False):
    with open(path, "wb") as f:
        f.write(data)
        if sync:
            f.flush()
            os.fsync(f.fileno())  # no timing pays for a set-up's writes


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


def assert_one_line_errors(test, kvr, cases):
    """Each (args, status, text): the status, nothing on standard output, and one line on
    standard error that names the command and holds the text."""
    for args, status, text in cases:
        p = run(kvr, *args)
        err = p.stderr.decode()
        test.assertEqual(p.returncode, status, args)
        test.assertEqual(p.stdout, b"", args)
        test.assertEqual(err.count("\n"), 1, err)
        test.assertTrue(err.startswith("kvr " + args[0] + ": "), err)
        test.assertIn(text, err)

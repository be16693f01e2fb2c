"""Shared pieces of the black-box tests: the built binaries and the runner
that starts them, a temporary game directory, the game's files, a frozen
clock, and the records of twsmf.dat.

The programs are started through a runner prefix, so that the same tests run
a build for another CPU under qemu-user or a Windows build under Wine:

  OSKIVER         the oskiver binary (default build/oskiver)
  OSKIVER_DB      the oskiver-db binary (default beside OSKIVER, oskiver-db,
                  or oskiver-db.exe when OSKIVER ends in .exe)
  OSKIVER_RUNNER  the words put before the binary, split as a shell would,
                  e.g. "qemu-s390x -L /usr/s390x-linux-gnu -U LD_PRELOAD" or
                  "wine" (default: none, the binary is started itself)
  OSKIVER_HOST    where the binary runs: native (default), qemu or wine; a
                  test that cannot hold under an emulator skips there alone

LD_PRELOAD (libfaketime's clock) is given to the runner's process: qemu or
Wine takes it itself, and qemu keeps it from the guest with -U LD_PRELOAD."""
import glob
import os
import shlex
import shutil
import struct
import subprocess
import tempfile
import unittest

HOSTS = ("native", "qemu", "wine")
RUNNER = shlex.split(os.environ.get("OSKIVER_RUNNER", ""))
HOST = os.environ.get("OSKIVER_HOST", "native")
if HOST not in HOSTS:
    raise SystemExit("OSKIVER_HOST must be one of %s, not %r" % (", ".join(HOSTS), HOST))

BINARY = os.environ.get("OSKIVER") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "oskiver")
DB_BINARY = os.environ.get("OSKIVER_DB") or os.path.join(
    os.path.dirname(os.path.abspath(BINARY)),
    "oskiver-db.exe" if BINARY.endswith(".exe") else "oskiver-db")
RECORD = 186
SCREEN_WIDTH = 80


def command(binary, *args):
    """The command line that starts binary with args through the runner."""
    return [*RUNNER, binary, *args]


def faketime_library():
    """The libfaketime to preload, or None when the machine has none."""
    for pattern in ("/usr/lib/*/faketime/libfaketime.so.1",
                    "/usr/lib/faketime/libfaketime.so.1",
                    "/usr/local/lib/faketime/libfaketime.so.1"):
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    return None


def name_block(name: bytes, length=None) -> bytes:
    """A 42-byte player name block: length byte and 41 name bytes."""
    if length is None:
        length = len(name)
    return bytes([length]) + name.ljust(41, b" ")[:41]


def twdata(names) -> bytes:
    """A twdata.dat holding the given names in blocks 2 on, then the
    "Player Record" entry that ends the list."""
    data = bytearray(252)
    for name in list(names) + [b"Player Record"]:
        data += name_block(name).ljust(126, b"\0")
    return bytes(data)


def database(texts) -> bytes:
    """A message database of 160-byte blank-padded records."""
    return b"".join(t.ljust(160, b" ")[:160] for t in texts)


def players(n):
    return [b"Player%02d" % i for i in range(2, n + 1)]


class GameTest(unittest.TestCase):
    """A test with its own game directory."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="oskiver-test-")
        os.chmod(self.dir, 0o755)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def skip_on_host(self, hosts, reason):
        """Skips where the binary runs on one of hosts (an emulator under
        which the test cannot hold), in CI too, with the reason."""
        if HOST in hosts:
            self.skipTest("not under %s: %s" % (HOST, reason))

    def skip_forbidden(self, reason):
        """Skips a test the machine forbids (no mount namespaces, no user
        switch), with the reason; in CI (CI set) the machine must allow
        everything, so there it fails."""
        if os.environ.get("CI"):
            self.fail("CI must run every test, but the machine forbids it: " + reason)
        self.skipTest("the machine forbids it: " + reason)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data: bytes):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name) -> bytes:
        with open(self.path(name), "rb") as f:
            return f.read()

    def game(self, player_count=10, messages=25):
        """A game of player_count players (PlayerCount includes the first,
        unnamed slot) and a database MSGS.DAT of numbered messages."""
        self.write("twdata.dat", twdata(players(player_count)))
        self.write("MSGS.DAT", database(
            [b"Message number %d" % k for k in range(1, messages + 1)]))

    def run_oskiver(self, *args, clock=None, env=None, cwd=None, timeout=20,
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, prefix=(),
                    preexec=None):
        """Runs the binary with redirected output and no terminal on its
        standard input; clock is an absolute FAKETIME date, such as
        "2026-03-07 12:00:00.50", at which the clock stands still.  (The
        "@" form starts a running clock through shared memory, which now and
        then fails to take effect when many runs start at once.)"""
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                       "TZ": "UTC", "LANG": "C"}
        if clock is not None:
            library = faketime_library()
            if library is None:
                self.skipTest("libfaketime is not installed")
            environment.update(LD_PRELOAD=library, FAKETIME=clock,
                               FAKETIME_NO_CACHE="1", DONT_FAKE_MONOTONIC="1")
        if env:
            environment.update(env)
        preload_first = os.environ.get("OSKIVER_PRELOAD_FIRST")
        if preload_first and environment.get("LD_PRELOAD"):
            # A sanitizer runtime that the binary loads as a library refuses
            # to start unless it comes first among the preloaded libraries.
            environment["LD_PRELOAD"] = preload_first + " " + environment["LD_PRELOAD"]
        return subprocess.run([*prefix, *command(os.path.abspath(BINARY), *args)],
                              cwd=cwd or self.dir, env=environment,
                              stdin=stdin, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=timeout,
                              start_new_session=True, preexec_fn=preexec)

    def records(self, name="twsmf.dat"):
        data = self.read(name)
        self.assertEqual(len(data) % RECORD, 0, "twsmf.dat holds a partial record")
        return [parse_record(data[i:i + RECORD]) for i in range(0, len(data), RECORD)]


def parse_record(raw: bytes) -> dict:
    """The fields of one 186-byte record of twsmf.dat."""
    assert len(raw) == RECORD
    recipient, sender = struct.unpack_from("<hh", raw, 161)
    return {"text_length": raw[0], "text": raw[1:161], "recipient": recipient,
            "sender": sender, "time_length": raw[165], "time": raw[166:177],
            "date_length": raw[177], "date": raw[178:186]}


def report_line(message: str) -> str:
    """A regular expression for the failure report of a message."""
    import re
    return r"\r\n" + re.escape(message) + r" in module OSKV     at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"

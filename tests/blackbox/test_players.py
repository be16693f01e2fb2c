"""oskiver-db players against oskiver's own count: on the player files the
black-box tests use (the ends of the player file, names with codes), the
count players shows is the one a run takes, read by the run's own scan.

A run's count shows through its random sender: at 01:12:23 both reseeds give
a sender draw of 0.99996 of the range, so that F:-4 picks the player count
less one for every count up to 24,000."""
import os
import re
import struct
import unittest

from harness import HOST, RECORD, database, players, twdata
from test_db import CONTROL_GLYPHS, DEL_GLYPH, DbTest

COUNTING_CLOCK = "2026-03-07 01:12:23"
WIDTH = 160


def blocks(*named, size=None):
    """A twdata.dat of name blocks 2 on from (length byte, name bytes)
    pairs, each in a 126-byte stride, cut to size bytes if given."""
    data = bytearray(252)
    for length, name in named:
        data += (bytes([length]) + name.ljust(41, b"\0")[:41]).ljust(126, b"\0")
    return bytes(data if size is None else data[:size].ljust(size, b"\0"))


def glyphs(name: bytes) -> str:
    """A name as the listing shows it: each code as its PC glyph, the blanks
    and zero bytes at its end dropped."""
    shown = []
    for code in name.rstrip(b" \0"):
        if code == 0:
            shown.append(" ")
        elif code < 32:
            shown.append(CONTROL_GLYPHS[code - 1])
        elif code == 127:
            shown.append(DEL_GLYPH)
        else:
            shown.append(bytes([code]).decode("cp437"))
    return "".join(shown)


# Each player file: what it tests, its bytes, and the names players lists.
NAMES_WITH_CODES = [b"\x1b[2J\x07bell", b"\0\xff\x9b[31m", b"\xdb\x01\x7f", b"Caf\x82"]
PLAYER_FILES = [
    ("an empty file", b"", []),
    ("no longer than 252 bytes", bytes(252), []),
    ("the stop entry in block 2", twdata([]), []),
    ("ten players and the stop entry", twdata(players(11)), players(11)),
    ("a leading part of the stop text ends the list",
     blocks((5, b"Alpha"), (5, b"Bravo"), (2, b"Pl"), (5, b"Delta")), [b"Alpha", b"Bravo"]),
    ("the file ends where a block begins",
     blocks((5, b"Alpha"), (5, b"Bravo")), [b"Alpha", b"Bravo"]),
    ("cut inside a name: the missing bytes read as zero",
     blocks((5, b"Alpha"), (5, b"Bravo"), size=126 * 3 + 4), [b"Alpha", b"Bra\0\0"]),
    ("length byte 0 in the middle",
     blocks((5, b"Alpha"), (0, b"Bravo"), (5, b"Delta")), [b"Alpha"]),
    ("a length above 41 takes the whole field",
     blocks((200, b"Player Record"), (0, b"")), [b"Player Record"]),
    ("other letter case and inner parts do not end it",
     blocks((13, b"PLAYER RECORD"), (5, b"layer"), (14, b"Player Records"), (0, b"")),
     [b"PLAYER RECORD", b"layer", b"Player Records"]),
    ("names with codes", twdata(NAMES_WITH_CODES), NAMES_WITH_CODES),
]


class Players(DbTest):

    def run_count(self):
        """The player count of a real run in the game directory."""
        run = self.run_oskiver("F:-4", "I:MSGS.DAT", clock=COUNTING_CLOCK)
        self.assertEqual(run.returncode, 0, run.stdout)
        record = self.read("twsmf.dat")[-RECORD:]
        os.remove(self.path("twsmf.dat"))
        sender, = struct.unpack_from("<h", record, 163)
        return sender + 1

    def test_the_count_is_the_one_a_run_takes(self):
        self.write("MSGS.DAT", database([b"one", b"two"]))
        for what, data, names in PLAYER_FILES:
            with self.subTest(what):
                self.write("twdata.dat", data)
                count = self.run_count()
                result = self.run_db("players")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertPlainOutput(result.stdout)
                lines = result.stdout.decode("utf-8").split("\n")
                self.assertEqual(lines[:len(names)],
                                 ["%5d  %s" % (k, glyphs(n)) for k, n in enumerate(names, 2)])
                shown = int(re.match(r"player count (\d+) in twdata\.dat", lines[len(names)]).group(1))
                self.assertEqual(shown, count, result.stdout.decode())
                self.assertEqual(count, len(names) + 1)
                self.assertEqual(result.stderr, b"")

    def test_the_recipients_and_senders_a_run_picks(self):
        self.write("twdata.dat", twdata(players(11)))
        result = self.run_db("players")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.decode().endswith(
            "player count 11 in twdata.dat: the 10 players above and player 1, whose name a run "
            "does not read\n"
            "a run picks the recipient from players 2 to 10 (with F:n, n from 3 to 10, never "
            "player n)\n"
            "F:-4 picks the sender from 0 to 10\n"
            "the list ends at player 12: 'Player Record'\n"), result.stdout.decode())
        self.write("twdata.dat", twdata([b"Ajax"]))
        self.assertIn(b"a run picks the recipient from always player 2\n",
                      self.run_db("players").stdout)

    def test_a_list_without_end_fails_as_a_run_does(self):
        self.write("MSGS.DAT", database([b"one"]))
        self.write("twdata.dat", blocks(*[(1, b"X")] * 259, (1, b"X")))
        run = self.run_oskiver("F:-4", "I:MSGS.DAT")
        self.assertEqual(run.returncode, 63)
        result = self.run_db("players")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(),
                         "oskiver-db: twdata.dat: players 2 to 260 all have names and the list "
                         "does not end: a run fails with 63 \"Bad record number\"\n")

    def test_the_player_file_in_any_letter_case_or_by_name(self):
        os.mkdir(self.path("game"))
        with open(self.path("game", "TwData.DAT"), "wb") as f:
            f.write(twdata([b"Ajax", b"Lyra"]))
        here = self.run_db("players", cwd=self.path("game"))
        self.assertEqual(here.returncode, 0, here.stderr)
        # Windows finds the file by the name as spelled, in any letter case.
        found = b"twdata.dat" if HOST == "wine" else b"TwData.DAT"
        self.assertIn(b"player count 3 in " + found + b":", here.stdout)
        named = self.run_db("players", os.path.join("game", "TwData.DAT"))
        self.assertEqual(named.returncode, 0, named.stderr)
        self.assertTrue(named.stdout.startswith(b"    2  Ajax\n    3  Lyra\n"))

    def test_no_player_file(self):
        os.mkdir(self.path("adir"))
        cases = [((), "no twdata.dat in the current directory (in any letter case)"),
                 (("other.dat",), "cannot open other.dat: "),
                 (("adir",), "adir is not a regular file")]
        for args, error in cases:
            with self.subTest(args=args):
                result = self.run_db("players", *args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.decode().startswith("oskiver-db: " + error),
                                result.stderr)
        self.assertEqual(self.entries(), ["adir"])

    def test_help(self):
        result = self.run_db("players", "--help")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(result.stdout.startswith(b"usage: oskiver-db players [--json] [TWDATA]\n"))


if __name__ == "__main__":
    unittest.main()

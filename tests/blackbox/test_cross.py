"""A cross build against the native one: the same runs, at the same frozen
clock, in identical game directories, must write byte-identical files and
output.  On a big-endian CPU (s390x) this is what shows that the 16-bit
fields and the random picks do not follow the machine's byte order."""
import os
import subprocess
import unittest

from harness import (BINARY, DB_BINARY, RECORD, GameTest, command, database, players,
                     twdata)

NATIVE = os.environ.get("OSKIVER_NATIVE", "")
NOON = "2026-03-07 12:00:00"


def clock(k):
    """The kth of a row of frozen clocks, spread over the year, the day and
    the hundredths."""
    return "2026-%02d-%02d %02d:%02d:%02d.%02d" % (
        1 + k % 12, 1 + k % 28, k % 24, (7 * k) % 60, (13 * k) % 60, (17 * k) % 100)


# Runs of oskiver: the arguments and the clock of each, one after the other in
# the same game directory, so that later runs append behind earlier records.
# The last two cases post nothing.
RUN_CASES = {
    "random sender at noon": [(("F:-4", "I:MSGS.DAT"), NOON)],
    "fixed sender, lower case, rounded stamp": [(("f:7", "i:msgs.dat"),
                                                 "1999-12-31 23:59:59.50")],
    "many clocks in a row": [(("F:-4", "I:MSGS.DAT"), clock(k)) for k in range(24)],
    "past the 32-bit seconds of 2038": [(("F:-4", "I:MSGS.DAT"), "2038-01-19 03:14:08"),
                                        (("F:3", "I:MSGS.DAT"), "2040-06-01 12:34:56.78")],
    "refusal": [(("F:5", "A.DAT"), NOON)],
    "failure reports": [(("F:%", "I:MSGS.DAT"), NOON), (("F:5", "I:NODIR\\MSGS.DAT"), NOON),
                        (("F:4E4", "I:MSGS.DAT"), NOON)],
}
POSTING_NOTHING = ("refusal", "failure reports")

# Game directories: players and messages beyond 255 put both bytes of the
# 16-bit counts and numbers to use.
GAMES = {"small": (10, 25), "large": (258, 600)}

MESSAGE_TEXT = ("A first message\n"
                "Second: \u00e7a co\u00fbte 5 \u00a3, \u00bd off\n"
                + "".join("Message %d of the long list\n" % k for k in range(3, 301)))

# A whole record and a partial one behind it, which a run writes over.
EARLIER_POSTS = bytes(range(RECORD)) + b"\x33" * 40


class SameBytesAsTheNativeBuild(GameTest):

    def setUp(self):
        super().setUp()
        if not NATIVE or not os.access(NATIVE, os.X_OK):
            self.fail("OSKIVER_NATIVE names no native oskiver (%r); `make test-cross` builds "
                      "build/oskiver and sets it" % NATIVE)
        self.clock_library = self.frozen_clock()
        self.native_db = os.path.join(os.path.dirname(NATIVE), "oskiver-db")

    def start(self, argv, cwd, clock=None):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
                       "LANG": "C"}
        if clock is not None:
            environment.update(LD_PRELOAD=self.clock_library, FAKETIME=clock,
                               FAKETIME_NO_CACHE="1", DONT_FAKE_MONOTONIC="1")
        return subprocess.run(argv, cwd=cwd, env=environment, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def both(self, cross, native, *args, where=".", clock=None):
        """Runs the cross-built program (through the emulator) in the game
        directory where/cross and the native one in where/native."""
        return (self.start(command(os.path.abspath(cross), *args), self.path(where, "cross"),
                           clock),
                self.start([native, *args], self.path(where, "native"), clock))

    def assertSameEnd(self, cross, native, what):
        self.assertEqual((cross.returncode, cross.stdout, cross.stderr),
                         (native.returncode, native.stdout, native.stderr), what)

    def make_games(self, files, where="."):
        for side in ("cross", "native"):
            os.makedirs(self.path(where, side))
            for name, data in files.items():
                self.write(os.path.join(where, side, name), data)

    def assertSameFiles(self, where="."):
        cross, native = self.path(where, "cross"), self.path(where, "native")
        self.assertEqual(sorted(os.listdir(cross)), sorted(os.listdir(native)))
        for name in os.listdir(native):
            with open(os.path.join(cross, name), "rb") as a, \
                    open(os.path.join(native, name), "rb") as b:
                self.assertEqual(a.read(), b.read(), "%s differs from the native build's" % name)

    def test_runs_write_the_same_records_and_output(self):
        for game, (player_count, messages) in GAMES.items():
            for case, runs in RUN_CASES.items():
                with self.subTest(game=game, case=case):
                    where = "%s, %s" % (game, case)
                    texts = [b"Message number %d" % k for k in range(1, messages + 1)]
                    self.make_games({"twdata.dat": twdata(players(player_count)),
                                     "MSGS.DAT": database(texts),
                                     "twsmf.dat": EARLIER_POSTS}, where)
                    for args, at in runs:
                        cross, native = self.both(BINARY, NATIVE, *args, where=where, clock=at)
                        self.assertSameEnd(cross, native, (args, at))
                    self.assertSameFiles(where)
                    posted = os.path.getsize(self.path(where, "native", "twsmf.dat"))
                    if case in POSTING_NOTHING:
                        self.assertEqual(posted, len(EARLIER_POSTS))
                    else:
                        self.assertEqual(posted, RECORD * (1 + len(runs)))

    def test_oskiver_db_builds_the_same_database_and_lists_the_same_posts(self):
        self.make_games({"msgs.txt": MESSAGE_TEXT.encode("utf-8"),
                         "twdata.dat": twdata(players(258))})
        steps = [("build", "msgs.txt", "MSGS.DAT"), ("list", "MSGS.DAT")]
        steps += [("run", "F:-4", "I:MSGS.DAT")] * 12
        steps += [("posts",), ("posts", "--last", "3")]
        for k, args in enumerate(steps):
            if args[0] == "run":
                cross, native = self.both(BINARY, NATIVE, *args[1:], clock=clock(k))
            else:
                cross, native = self.both(DB_BINARY, self.native_db, *args)
            self.assertEqual(native.returncode, 0, (args, native.stderr))
            self.assertSameEnd(cross, native, args)
        self.assertSameFiles()
        self.assertEqual(os.path.getsize(self.path("native", "twsmf.dat")), 12 * RECORD)


if __name__ == "__main__":
    unittest.main()

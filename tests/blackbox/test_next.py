"""oskiver-db next against real runs: the picks it shows for a moment are
those of a run whose clock stands at that moment (libfaketime), as the run
shows them and as its record in twsmf.dat stores them; its day's list agrees
with its single previews; and words a run fails on end it with 1 and
nothing written."""
import os
import re
import subprocess
import unittest

from harness import DB_BINARY, GameTest, command, parse_record, reachable_copy

MESSAGES = 25
PLAYER_COUNT = 10

# Moments of several times of day: both sides of a hundredth where the
# stored time rounds up, the last hundredth of a day, midnight and the
# hundredth after it, on dates of both centuries.
CLOCKS = ("2026-03-07 12:17:00.49", "2026-03-07 12:17:00.50", "2026-03-07 06:30:15.25",
          "2026-03-07 23:59:59.99", "2026-03-08 00:00:00.00", "2026-03-08 00:00:00.01",
          "1999-12-31 18:45:30.07", "2000-01-01 09:05:00.00")
# The random sender, and fixed ones: a player's number and one beyond the
# game's players.
SENDERS = ("-4", "7", "40")

PREVIEW_LINE = re.compile(
    r"run        oskiver (?P<words>.*)\n"
    r"at         (?P<moment>\d\d:\d\d:\d\d\.\d\d) on (?P<day>\d{4}-\d\d-\d\d)(?P<now> \(the clock now\))?\n"
    r"message    (?P<message>\d+) of (?P<count>\d+): (?P<text>.*)\n"
    r"recipient  (?P<recipient>-?\d+)(?: (?P<recipient_name>.*))?\n"
    r"sender     (?P<sender>-?\d+)(?: (?P<sender_name>.*))?\n"
    r"stored     time (?P<time>.*), date (?P<date>.*)\n\Z")
DAY_LINE = re.compile(
    r"(?P<moment>\d\d:\d\d:\d\d\.\d\d)  message (?P<message>\d+) to (?P<recipient>-?\d+)"
    r"(?: Player\d\d)? from (?P<sender>-?\d+)(?: Player\d\d)?(?P<repeat> \(the same .*\))?: "
    r"(?P<text>.*)$")


class NextTest(GameTest):

    def setUp(self):
        super().setUp()
        self.game(player_count=PLAYER_COUNT, messages=MESSAGES)

    def run_next(self, *args, clock=None):
        """oskiver-db next with args, in the game directory; clock, as for
        run_oskiver, freezes its clock."""
        environment = self.program_environment(clock)
        binary = reachable_copy(DB_BINARY) if self.other_user else os.path.abspath(DB_BINARY)
        return subprocess.run(command(binary, "next", *args), cwd=self.dir, env=environment,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def preview(self, *args, clock=None):
        """The fields of a preview of one run, which must succeed."""
        result = self.run_next(*args, clock=clock)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stderr, b"")
        text = result.stdout.decode("utf-8")
        found = PREVIEW_LINE.match(text)
        self.assertIsNotNone(found, "not a preview:\n" + text)
        return found

    def day(self, *args):
        """{moment: the fields of its line} of a day's list, which must succeed."""
        result = self.run_next(*args, "--day")
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        lines = result.stdout.decode("utf-8").split("\n")
        runs = {}
        for line in lines:
            found = DAY_LINE.match(line)
            if found:
                runs[found["moment"]] = found
        self.assertIn("A random wait before a run", result.stdout.decode("utf-8"))
        return runs

    def message_bytes(self, number):
        data = self.read("MSGS.DAT")
        return data[(number - 1) * 160:number * 160]

    def test_preview_is_what_the_run_posts(self):
        for clock in CLOCKS:
            for sender in SENDERS:
                with self.subTest(clock=clock, sender=sender):
                    words = ("F:" + sender, "I:MSGS.DAT")
                    shown = self.preview(*words, "--at", clock)
                    before = self.read("twsmf.dat") if os.path.exists(self.path("twsmf.dat")) \
                        else b""
                    run = self.run_oskiver(*words, clock=clock)
                    self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
                    shown_number = re.search(rb"for Oskiver # *(\d+)", run.stdout)
                    self.assertIsNotNone(shown_number, run.stdout)
                    record = self.records()[-1]
                    self.assertEqual(self.read("twsmf.dat")[:len(before)], before)

                    number = int(shown["message"])
                    self.assertEqual(number, int(shown_number.group(1)))
                    self.assertEqual(record["text"], self.message_bytes(number))
                    self.assertEqual(shown["text"], "Message number %d" % number)
                    self.assertEqual(int(shown["count"]), MESSAGES)
                    self.assertEqual(int(shown["recipient"]), record["recipient"])
                    self.assertEqual(int(shown["sender"]), record["sender"])
                    self.assertEqual(shown["time"].encode(),
                                     record["time"][:record["time_length"]].rstrip(b" "))
                    self.assertEqual(shown["date"].encode(),
                                     record["date"][:record["date_length"]])
                    self.assertEqual(shown["moment"], clock[11:])
                    self.assertEqual(shown["day"], clock[:10])
                    for kind in ("recipient", "sender"):
                        number = int(shown[kind])
                        expected = "Player%02d" % number if 2 <= number <= PLAYER_COUNT else None
                        if expected is None:
                            self.assertTrue(shown[kind + "_name"].startswith("("), shown[kind + "_name"])
                        else:
                            self.assertEqual(shown[kind + "_name"], expected)
                    if sender != "-4":
                        self.assertEqual(record["sender"], int(sender))

    def test_the_picks_differ_through_the_day(self):
        # The table above means something only if the moments pick apart.
        picks = {(p["message"], p["recipient"], p["sender"])
                 for p in (self.preview("F:-4", "I:MSGS.DAT", "--at", clock) for clock in CLOCKS)}
        self.assertGreater(len(picks), 3)

    def test_without_at_the_clock_now_is_taken(self):
        clock = "2026-03-07 15:42:07.33"
        now = self.preview("F:-4", "I:MSGS.DAT", clock=clock)
        at = self.preview("F:-4", "I:MSGS.DAT", "--at", clock)
        self.assertIsNotNone(now["now"])
        self.assertIsNone(at["now"])
        for field in ("moment", "day", "message", "recipient", "sender", "time", "date"):
            self.assertEqual(now[field], at[field], field)
        # The time alone takes the clock's date.
        alone = self.preview("F:-4", "I:MSGS.DAT", "--at", "15:42:07.33", clock=clock)
        self.assertEqual((alone["day"], alone["date"]), (at["day"], at["date"]))

    def test_day_list_agrees_with_at(self):
        for start, every, count in (("00:17", None, 24), ("12:17:00.50", "15", 96),
                                    ("23:59:59.99", "7", 206)):
            with self.subTest(start=start, every=every):
                extra = ("--every", every) if every else ()
                runs = self.day("F:-4", "I:MSGS.DAT", "--at", "2026-03-07 " + start, *extra)
                self.assertEqual(len(runs), count)
                moments = sorted(runs)
                for moment in (moments[0], moments[len(moments) // 2], moments[-1]):
                    shown = self.preview("F:-4", "I:MSGS.DAT", "--at", "2026-03-07 " + moment)
                    for field in ("message", "recipient", "sender", "text"):
                        self.assertEqual(runs[moment][field], shown[field], (moment, field))
                # A repeat names an earlier run of the same message.
                for moment, line in runs.items():
                    if line["repeat"]:
                        earlier = re.search(r"at (\S+)\)", line["repeat"]).group(1)
                        self.assertLess(earlier, moment)
                        self.assertEqual(runs[earlier]["message"], line["message"])

    def test_the_moment_as_one_word_or_two(self):
        one = self.preview("F:-4", "I:MSGS.DAT", "--at", "2026-03-07 12:17")
        for args in (("F:-4", "I:MSGS.DAT", "--at", "2026-03-07", "12:17"),
                     ("--at", "2026-03-07", "12:17:00", "F:-4", "I:MSGS.DAT"),
                     ("F:-4", "--at=2026-03-07", "12:17:00.00", "I:MSGS.DAT")):
            with self.subTest(args=args):
                two = self.preview(*args)
                for field in ("moment", "day", "message", "recipient", "sender", "time", "date"):
                    self.assertEqual(two[field], one[field], field)
        self.assertEqual((one["moment"], one["day"]), ("12:17:00.00", "2026-03-07"))

    def test_day_lists_from_the_matching_time_after_midnight(self):
        runs = sorted(self.day("F:-4", "I:MSGS.DAT", "--at", "12:17"))
        self.assertEqual((runs[0], runs[1], runs[-1], len(runs)),
                         ("00:17:00.00", "01:17:00.00", "23:17:00.00", 24))
        runs = sorted(self.day("F:-4", "I:MSGS.DAT", "--at", "12:00", "--every", "90"))
        self.assertEqual((runs[0], runs[1], runs[-1], len(runs)),
                         ("00:00:00.00", "01:30:00.00", "22:30:00.00", 16))

    def test_an_impossible_moment_is_named(self):
        before = self.snapshot()
        for at, words in ((("2026-02-30 12:00",), b"--at '2026-02-30 12:00': no such date: "
                                                   b"February 2026 has 28 days"),
                          (("2026-02-30", "12:00"), b"--at '2026-02-30 12:00': no such date: "
                                                     b"February 2026 has 28 days"),
                          (("2028-02-29", "24:00"), b"--at '2028-02-29 24:00': no such time of "
                                                     b"day: the hours are 00 to 23"),
                          (("2026-03-07",), b"--at needs a time of day HH:MM:SS.hh (a date "
                                            b"YYYY-MM-DD before it if wanted), not '2026-03-07'")):
            with self.subTest(at=at):
                result = self.run_next("--at", *at, "F:-4", "I:MSGS.DAT")
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(result.stderr.replace(b"\r\n", b"\n").split(b"\n")[0],
                                 b"oskiver-db: " + words)
                self.assertEqual(self.snapshot(), before)

    def test_the_shares_of_the_draws(self):
        """The draws' shares as the README and oskiver(1) state them, seen
        through a day's list: runs every minute of a day at 20 moments of
        the minute.  Of a player count P (here 10), the recipient draw gives
        player 2 three draws in P (0, 1 and 2), each later player one and
        the last player none; F:n moves the draw n to n - 1; F:-4 draws each
        sender from 0 to P - 1 once in P, and about one post in P goes from
        a player to himself.  The stored time rounds to the second, the hour
        running on: a run at the day's last hundredth stores 24:00:00."""
        def shares(sender):
            runs = []
            for k in range(20):
                moment = "00:00:%02d.%02d" % (3 * k, 37 * k % 100)
                runs += self.day("F:" + sender, "I:MSGS.DAT", "--at", moment,
                                 "--every", "1").values()
            self.assertEqual(len(runs), 20 * 1440)
            return lambda test: 100.0 * sum(1 for run in runs if test(run)) / len(runs)

        count, one = PLAYER_COUNT, 100.0 / PLAYER_COUNT
        random = shares("-4")
        self.assertAlmostEqual(random(lambda run: run["recipient"] == "2"), 3 * one, delta=1)
        for player in range(3, count):
            self.assertAlmostEqual(random(lambda run: run["recipient"] == str(player)), one,
                                   delta=1, msg="recipient %d" % player)
        self.assertEqual(random(lambda run: int(run["recipient"]) >= count), 0)
        for player in range(count):
            self.assertAlmostEqual(random(lambda run: run["sender"] == str(player)), one,
                                   delta=1, msg="sender %d" % player)
        self.assertEqual(random(lambda run: int(run["sender"]) >= count), 0)
        self.assertAlmostEqual(random(lambda run: run["sender"] == run["recipient"]), one,
                               delta=1)
        fixed = shares("5")
        self.assertEqual(fixed(lambda run: run["recipient"] == "5"), 0)
        self.assertAlmostEqual(fixed(lambda run: run["recipient"] == "4"), 2 * one, delta=1)
        self.assertAlmostEqual(fixed(lambda run: run["recipient"] == "2"), 3 * one, delta=1)

        for clock, stored in (("2026-03-07 23:59:59.49", b"23:59:59"),
                              ("2026-03-07 23:59:59.50", b"24:00:00"),
                              ("2026-03-07 23:59:59.99", b"24:00:00")):
            with self.subTest(clock=clock):
                self.assertEqual(self.preview("F:-4", "I:MSGS.DAT", "--at", clock)["time"],
                                 stored.decode())
                run = self.run_oskiver("F:-4", "I:MSGS.DAT", clock=clock)
                self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
                record = self.records()[-1]
                self.assertEqual(record["time"][:record["time_length"]].rstrip(b" "), stored)

    def test_failures_end_with_1_and_write_nothing(self):
        # A twsmf.dat with a post in it, which must stay as it is.
        self.assertEqual(self.run_oskiver("F:3", "I:MSGS.DAT").returncode, 0)
        cases = (
            # the words, what the failure names, the run's exit code, twdata.dat there
            (("F:9E9", "I:MSGS.DAT"), "the sender '9E9'", 6, True),
            (("F:1D9", "I:MSGS.DAT"), "the sender '1D9'", 6, True),
            (("F:3", "I:NOSUCH.DAT"), "the database 'NOSUCH.DAT'", 2, True),
            (("F:3", "I:MSGS.DAT"), "twdata.dat", 2, False),
        )
        for words, named, run_code, with_players in cases:
            with self.subTest(words=words, with_players=with_players):
                if with_players:
                    self.game(player_count=PLAYER_COUNT, messages=MESSAGES)
                else:
                    os.remove(self.path("twdata.dat"))
                before = self.snapshot()
                result = self.run_next(*words, "--at", "12:17")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                message = result.stderr.decode()
                self.assertIn(named, message)
                self.assertIn("(exit code %d)" % run_code, message)
                self.assertIn("nothing was written", message)
                self.assertEqual(self.snapshot(), before)
                # A run of the words fails with the exit code named.
                self.assertEqual(self.run_oskiver(*words).returncode, run_code)

    def test_wrong_words_end_with_2_and_write_nothing(self):
        self.assertEqual(self.run_oskiver("F:3", "I:MSGS.DAT").returncode, 0)
        before = self.snapshot()
        for args in (("F:3",), ("F:3", "I:MSGS.DAT", "--at", "25:00"),
                     ("F:3", "I:MSGS.DAT", "--at", "12:17", "--every", "15"),
                     ("F:3", "I:MSGS.DAT", "--day", "--every", "0")):
            with self.subTest(args=args):
                result = self.run_next(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"usage: oskiver-db next", result.stderr)
                self.assertEqual(self.snapshot(), before)


if __name__ == "__main__":
    unittest.main()

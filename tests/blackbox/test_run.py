"""Whole runs of the built binary with redirected output: the exact bytes it
writes, the record it appends, its exit codes and its failure reports."""
import os
import re
import unittest

from harness import GameTest, database, memory_limit_outcomes, report_line, twdata, players

FROZEN_NOON = "2026-03-07 12:00:00"

BANNER = (b"Oskiver v1.00 - A Oskiver Generator For TradeWars 2002 1.03\r\n"
          b"Plenwick Support BBS:  (555) 555-0102\r\n"
          b"If you find this program useful, please make a donation to the author\r\n"
          b"\r\n"
          b"Opening Twdata.dat for # of players in game.....\r\n")


class CompletedRun(GameTest):

    def test_whole_run_at_noon_posts_message_12_from_1_to_5(self):
        self.game(player_count=10, messages=25)
        result = self.run_oskiver("F:-4", "I:MSGS.DAT", clock=FROZEN_NOON)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(
            result.stdout,
            b"-4\r\nMSGS.DAT\r\n" + BANNER +
            b"Number of Messages defined in this database is  25 \r\n"
            b"Opening MSGS.DAT for Oskiver # 12 \r\n"
            b"Opening Twsmf.dat to stick in Message...\r\n"
            b"Sending Message To   :  5 \r\n"
            b"Sending Message From :  1 \r\n"
            b"\r\nDone!\r\n")
        [record] = self.records()
        self.assertEqual(record["text_length"], 160)
        self.assertEqual(record["text"], b"Message number 12".ljust(160, b" "))
        self.assertEqual((record["recipient"], record["sender"]), (5, 1))
        self.assertEqual((record["time_length"], record["time"]), (11, b"12:00:00   "))
        self.assertEqual((record["date_length"], record["date"]), (8, b"03-07-05"))

    def test_time_stamps_round_by_the_hundredths(self):
        cases = [("09:05:30.49", b"09:05:30"), ("09:05:30.50", b"09:05:31"),
                 ("09:59:59.50", b"10:00:00"), ("23:59:59.50", b"24:00:00")]
        self.game()
        for clock, stamp in cases:
            with self.subTest(clock=clock):
                result = self.run_oskiver("F:3", "I:MSGS.DAT",
                                          clock="2026-03-07 %s" % clock)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(self.records()[-1]["time"], stamp + b"   ")
        self.assertEqual(len(self.records()), len(cases))

    def test_date_stamp_ends_in_05_whatever_the_year(self):
        self.game()
        for year in ("1999", "2026", "2031"):
            self.run_oskiver("F:3", "I:MSGS.DAT", clock="%s-12-24 08:00:00" % year)
        self.assertEqual([r["date"] for r in self.records()], [b"12-24-05"] * 3)

    def test_fixed_sender_and_appending_behind_the_last_whole_record(self):
        self.game()
        self.write("twsmf.dat", b"\x11" * 372 + b"\x22" * 28)
        result = self.run_oskiver("f:7", "i:msgs.dat", clock=FROZEN_NOON)
        self.assertEqual(result.returncode, 0)
        data = self.read("twsmf.dat")
        self.assertEqual(len(data), 558)
        self.assertEqual(data[:372], b"\x11" * 372)
        self.assertEqual(self.records()[2]["sender"], 7)

    def test_an_empty_directory_is_no_game_and_gets_no_file(self):
        result = self.run_oskiver("F:5", "I:NEW.DAT", clock=FROZEN_NOON)
        self.assertEqual(result.returncode, 2, result.stdout)
        self.assertRegex(result.stdout.decode("latin-1"),
                         re.escape("Opening Twdata.dat for # of players in game.....\r\n")
                         + report_line("File not found") + r"\Z")
        self.assertEqual(os.listdir(self.dir), [])

    def test_files_are_found_in_other_letter_case(self):
        self.write("TWDATA.DAT", twdata(players(10)))
        self.write("msgs.dat", database([b"only one"]))
        result = self.run_oskiver("F:3", "I:MSGS.DAT", clock=FROZEN_NOON)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), ["TWDATA.DAT", "msgs.dat", "twsmf.dat"])
        self.assertEqual(self.records()[0]["text"], b"only one".ljust(160))

    def test_closed_standard_streams_leave_the_game_files_alone(self):
        self.skip_on_host(("wine",), "Wine cannot start a program with closed standard streams: "
                          "descriptors of its own take their places, and the wineserver ends "
                          "the program at its first write there")
        # A run started with its standard input and output closed: the files
        # it opens must not take their places and receive the screen's texts.
        self.game()
        database_before = self.read("MSGS.DAT")
        # No clock is frozen here: libfaketime opens files of its own at
        # start, which would fill the closed slots before the program does.
        result = self.run_oskiver("F:5", "I:MSGS.DAT",
                                  preexec=lambda: (os.close(0), os.close(1)))
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.read("MSGS.DAT"), database_before)
        [record] = self.records()
        self.assertIn(record["text"],
                      [b"Message number %d" % k + b" " * (160 - len(b"Message number %d" % k))
                       for k in range(1, 26)])
        self.assertRegex(record["time"], rb"\A\d\d:\d\d:\d\d   \Z")
        self.assertEqual(record["sender"], 5)

    def test_output_to_a_pipe_nobody_reads_does_not_cut_the_run_short(self):
        self.game()
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            result = self.run_oskiver("F:5", "I:MSGS.DAT", clock=FROZEN_NOON, stdout=write_end)
        finally:
            os.close(write_end)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(len(self.records()), 1)


class RefusalAndFailures(GameTest):

    def test_refusal_without_i_colon(self):
        result = self.run_oskiver("F:5", "A.DAT")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stdout,
                         b"5\r\nInvalid Command Line! Please read the Instructions!!\r\n")
        self.assertEqual(os.listdir(self.dir), [])

    def test_failures_end_with_their_number_and_report(self):
        cases = [
            (("F:%", "I:MSGS.DAT"), 13, "Type mismatch", b"game.....\r\n"),
            (("F:4E4", "I:MSGS.DAT"), 6, "Overflow", b"Message...\r\n"),
            (("F:5", "I:"), 52, "Bad file name or number", b"game.....\r\n"),
            (("F:5", "I:NODIR\\MSGS.DAT"), 76, "Path not found", b"game.....\r\n"),
            (("F:5", "I:A.DAT", "I:B.DAT"), 64, "Bad file name", b"game.....\r\n"),
            (("F:5", "I:Q:MSGS.DAT"), 68, "Device unavailable", b"game.....\r\n"),
            (("F:5", "I:KYBD:"), 54, "Bad file mode", b"game.....\r\n"),
            (("F:5", "I:SCRN:"), 5, "Illegal function call", b"game.....\r\n"),
        ]
        for args, number, message, before in cases:
            with self.subTest(args=args):
                self.game()
                result = self.run_oskiver(*args, clock=FROZEN_NOON)
                self.assertEqual(result.returncode, number)
                text = result.stdout.decode("latin-1")
                self.assertRegex(text, re.escape(before.decode()) + report_line(message) + r"\Z")
                self.assertFalse(os.path.exists(self.path("twsmf.dat")) and
                                 len(self.read("twsmf.dat")) > 0)

    def test_files_beyond_the_sixteen_bit_counts_are_refused_unchanged(self):
        # Sparse files: their length is what counts, not their contents.
        cases = [("MSGS.DAT", 32767 * 160, b"game.....\r\n"),
                 ("twsmf.dat", 32767 * 186, b"Message...\r\n"),
                 ("twsmf.dat", 65536 * 186 + 10, b"Message...\r\n")]
        for name, length, before in cases:
            with self.subTest(name=name, length=length):
                self.game()
                with open(self.path(name), "wb") as f:
                    f.truncate(length)
                result = self.run_oskiver("F:5", "I:MSGS.DAT", clock=FROZEN_NOON)
                self.assertEqual(result.returncode, 63)
                self.assertRegex(result.stdout.decode("latin-1"),
                                 re.escape(before.decode()) + report_line("Bad record number") + r"\Z")
                self.assertEqual(os.path.getsize(self.path(name)), length)
                if name == "MSGS.DAT":
                    self.assertFalse(os.path.exists(self.path("twsmf.dat")))

    def test_the_same_failure_has_the_same_address_and_others_differ(self):
        self.game()
        first = self.run_oskiver("F:%", "I:MSGS.DAT").stdout
        again = self.run_oskiver("F:%", "I:MSGS.DAT").stdout
        other = self.run_oskiver("F:5", "I:NODIR\\X").stdout
        address = re.compile(rb"at address ([0-9A-F]{4}:[0-9A-F]{4})")
        self.assertEqual(address.search(first).group(1), address.search(again).group(1))
        self.assertNotEqual(address.search(first).group(1), address.search(other).group(1))

    def test_no87_entry_is_written_first(self):
        self.game()
        result = self.run_oskiver("F:5", "A.DAT", env={"NO87": "   No coprocessor"})
        self.assertTrue(result.stdout.startswith(b"No coprocessor\r\n5\r\n"))
        for value in ("", "   "):
            result = self.run_oskiver("F:5", "A.DAT", env={"NO87": value})
            self.assertTrue(result.stdout.startswith(b"5\r\n"))
        result = self.run_oskiver("F:5", "A.DAT", env={"no87": "lower case is not it"})
        self.assertTrue(result.stdout.startswith(b"5\r\n"))



class OutOfMemory(GameTest):
    """A run that runs out of memory, wherever that happens, ends with the
    failure report of 8 and leaves twsmf.dat whole."""

    def test_every_limit_of_memory_ends_in_a_run_or_a_report(self):
        self.skip_on_host(("qemu", "wine"), "a limit of the address space binds the emulator, "
                          "which reserves the guest's whole space at its start")
        self.game()
        outcomes = memory_limit_outcomes(self)
        wrong = {limit: outcome for limit, (outcome, _) in outcomes.items()
                 if outcome not in ("started not", "completed", "out of memory")}
        self.assertEqual(wrong, {})
        seen = {outcome for outcome, _ in outcomes.values()}
        self.assertIn("out of memory", seen, "no limit ran the program short")
        self.assertIn("completed", seen)
        self.assertEqual(len(self.records()),
                         sum(outcome == "completed" for outcome, _ in outcomes.values()))


if __name__ == "__main__":
    unittest.main()

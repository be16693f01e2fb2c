"""The game's files on the real file system: paths that lead nowhere, files in
other letter case, write-protected files and disks, a full disk, locks held by
other processes and many runs at once.  Every failing run must leave the
game's files as they were."""
import fcntl
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest

from harness import (BINARY, HOST, NOBODY, RECORD, GameTest, command, database, parse_record,
                     players, report_line, timed, twdata)
# The timed tests run apart from the others (see harness.timed).
from harness import load_tests  # noqa: F401
import scratch_disk

MESSAGES = [b"Message number %d" % k for k in range(1, 26)]
TWO_RECORDS = b"\x11" * RECORD + b"\x22" * RECORD
ARGS = ("F:-4", "I:MSGS.DAT")

# What the output ends with before the report, for a failure at each file.
AT_PLAYERS = re.escape("Opening Twdata.dat for # of players in game.....\r\n")
AT_MESSAGE_FILE = r"Opening MSGS\.DAT for Oskiver # \d+ \r\n"
AT_WRITE = re.escape("Opening Twsmf.dat to stick in Message...\r\n")


def environment():
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LANG": "C"}


class FileTest(GameTest):

    def game_files(self, twsmf=TWO_RECORDS):
        files = {"twdata.dat": twdata(players(10)), "MSGS.DAT": database(MESSAGES)}
        if twsmf is not None:
            files["twsmf.dat"] = twsmf
        return files

    def start(self, cwd=None, args=ARGS):
        """Starts a run without waiting for it."""
        return subprocess.Popen(command(os.path.abspath(BINARY), *args), cwd=cwd or self.dir,
                                env=environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)

    def assertFailure(self, returncode, stdout, number, message, before):
        self.assertEqual(returncode, number, stdout)
        self.assertRegex(stdout.decode("latin-1"), before + report_line(message) + r"\Z")

    def assertNewRecord(self, raw, texts):
        """One record as a run writes it."""
        record = parse_record(raw)
        self.assertEqual((record["text_length"], record["time_length"], record["date_length"]),
                         (160, 11, 8))
        self.assertIn(record["text"], texts)
        self.assertRegex(record["time"], rb"\A\d\d:\d\d:\d\d   \Z")
        self.assertRegex(record["date"], rb"\A\d\d-\d\d-05\Z")
        self.assertTrue(2 <= record["recipient"] <= 9, record)
        self.assertTrue(0 <= record["sender"] <= 9, record)


class PathsThatFail(FileTest):

    def test_a_directory_on_the_path_that_is_missing_or_a_file(self):
        cases = [("I:NODIR\\MSGS.DAT", {}),
                 ("I:PLAIN\\MSGS.DAT", {"PLAIN": b"a file, not a directory"}),
                 ("I:MSGDIR\\MSGS.DAT\\X.DAT", {"MSGDIR/MSGS.DAT": b"x"})]
        for name, extra in cases:
            with self.subTest(name=name):
                self.reset()
                self.put({**self.game_files(), **extra})
                before = self.snapshot()
                result = self.run_oskiver("F:5", name)
                self.assertFailure(result.returncode, result.stdout, 76, "Path not found", AT_PLAYERS)
                self.assertEqual(self.snapshot(), before)

    @timed
    def test_a_directory_or_a_fifo_in_place_of_a_file(self):
        cases = [("twdata.dat", "directory", AT_PLAYERS),
                 ("MSGS.DAT", "directory", AT_PLAYERS),
                 ("twsmf.dat", "directory", AT_MESSAGE_FILE),
                 ("MSGS.DAT", "fifo", AT_PLAYERS)]
        for name, kind, before_report in cases:
            with self.subTest(name=name, kind=kind):
                self.reset()
                files = self.game_files()
                del files[name]
                self.put(files)
                if kind == "directory":
                    os.mkdir(self.path(name))
                else:
                    os.mkfifo(self.path(name))
                before = self.snapshot()
                started = time.monotonic()
                result = self.run_oskiver(*ARGS, timeout=5)
                self.assertLess(time.monotonic() - started, 2.0)
                self.assertFailure(result.returncode, result.stdout, 75,
                                   "Path/File access error", before_report)
                self.assertEqual(self.snapshot(), before)


class WriteProtectedFiles(FileTest):
    """Root ignores file modes, so these runs are made as an unprivileged
    user when the tests run as root."""

    def unprivileged(self):
        self.skip_on_host(("wine",), "setpriv: under Wine another user needs a prefix of its own, "
                          "and Windows keeps no POSIX file modes")
        return self.as_nobody(self.dir)

    def test_a_read_only_message_file_fails_at_the_write(self):
        prefix = self.unprivileged()
        self.put(self.game_files())
        os.chmod(self.path("twsmf.dat"), 0o444)
        before = self.snapshot()
        result = self.run_oskiver(*ARGS, prefix=prefix)
        self.assertFailure(result.returncode, result.stdout, 75, "Path/File access error", AT_WRITE)
        self.assertNotIn(b"Sending Message", result.stdout)
        self.assertEqual(self.snapshot(), before)

    def test_a_read_only_database_is_read(self):
        prefix = self.unprivileged()
        self.put(self.game_files())
        os.chmod(self.path("MSGS.DAT"), 0o444)
        if prefix:
            os.chown(self.path("twsmf.dat"), NOBODY, NOBODY)
        before = self.snapshot()
        result = self.run_oskiver(*ARGS, prefix=prefix)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(result.stdout.endswith(b"\r\nDone!\r\n"))
        after = self.snapshot()
        self.assertEqual(after.pop("twsmf.dat")[:2 * RECORD], TWO_RECORDS)
        before.pop("twsmf.dat")
        self.assertEqual(after, before)
        self.assertNewRecord(self.read("twsmf.dat")[2 * RECORD:], [m.ljust(160) for m in MESSAGES])

    def test_a_player_file_that_cannot_be_read_fails_even_when_empty(self):
        # Write-only: the open gets write access alone, and the scan's read
        # of the first name block is refused.
        prefix = self.unprivileged()
        for contents in (b"", twdata(players(10))):
            with self.subTest(length=len(contents)):
                self.reset()
                files = self.game_files()
                files["twdata.dat"] = contents
                self.put(files)
                before = self.snapshot()
                os.chmod(self.path("twdata.dat"), 0o222)
                result = self.run_oskiver(*ARGS, prefix=prefix)
                self.assertFailure(result.returncode, result.stdout, 75,
                                   "Path/File access error", AT_PLAYERS)
                # Readable again for the test's own look, which runs as the
                # file's owner when the tests run as a user.
                os.chmod(self.path("twdata.dat"), 0o644)
                self.assertEqual(self.snapshot(), before)

    def test_a_database_that_is_a_running_program_is_read(self):
        # The host refuses to open a running program's file for writing
        # (ETXTBSY); reading it is still allowed.
        program = self.require("sleep", "coreutils")
        self.put(self.game_files())
        shutil.copy(program, self.path("MSGS.DAT"))
        os.chmod(self.path("MSGS.DAT"), 0o755)
        running = subprocess.Popen([self.path("MSGS.DAT"), "30"])
        self.addCleanup(running.wait)
        self.addCleanup(running.kill)
        result = self.run_oskiver(*ARGS)
        if HOST == "wine":
            # Windows holds a running program's file against every opener
            # that would write it: a sharing violation, waited for, then 70.
            self.assertFailure(result.returncode, result.stdout, 70, "Permission denied",
                               AT_PLAYERS)
            return
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(result.stdout.endswith(b"\r\nDone!\r\n"))


class FileSizeLimit(FileTest):

    def test_a_file_size_limit_is_disk_full(self):
        self.skip_on_host(("wine",), "a POSIX file size limit (RLIMIT_FSIZE): Wine's own writes "
                          "meet it, and Windows has no such limit")
        # 2048 bytes: eleven records end 2 bytes short of the limit, twelve lie past it.
        limit = ("import resource, signal, os, sys;"
                 "resource.setrlimit(resource.RLIMIT_FSIZE, (2048, 2048));"
                 "signal.signal(signal.SIGXFSZ, signal.SIG_DFL);"
                 "os.execvp(sys.argv[1], sys.argv[1:])")
        for records in (11, 12):
            with self.subTest(records=records):
                self.reset()
                self.put(self.game_files(twsmf=b"\x33" * (records * RECORD)))
                before = self.snapshot()
                result = self.run_oskiver(*ARGS, prefix=(sys.executable, "-c", limit))
                self.assertFailure(result.returncode, result.stdout, 61, "Disk full", AT_WRITE)
                self.assertEqual(self.snapshot(), before)


class ScratchDisk(FileTest):
    """Runs on a small tmpfs mounted in a mount namespace of their own."""

    def run_on_scratch_disk(self, files, options, prepare="", args=ARGS):
        """The binary run on a small disk of its own (scratch_disk)."""
        self.skip_on_host(("wine",), "mount-namespace faults: a tmpfs mounted for the run is not "
                          "seen by the wineserver, which runs outside the namespace")
        return scratch_disk.run_on_scratch_disk(self, files, options, prepare,
                                                command(os.path.abspath(BINARY), *args),
                                                environment())

    def test_a_write_protected_disk_refuses_the_write_and_the_creation(self):
        cases = [(TWO_RECORDS, AT_WRITE), (None, AT_MESSAGE_FILE)]
        for twsmf, before_report in cases:
            with self.subTest(twsmf_present=twsmf is not None):
                files = self.game_files(twsmf=twsmf)
                # The mount made read-only: what a user's own namespace allows
                # too (the file system itself stays as it was mounted).
                returncode, stdout, _, after = self.run_on_scratch_disk(
                    files, "size=64k,mode=755", 'mount -o remount,bind,ro "$DISK"')
                self.assertFailure(returncode, stdout, 70, "Permission denied", before_report)
                self.assertEqual(after, files)

    def test_a_full_disk_leaves_no_partial_record(self):
        # tmpfs hands out whole 4096-byte pages.  22 records (4092 bytes) leave
        # 4 bytes in the file's last page, so the record's write stores only
        # those; an empty file has no page, so nothing is stored at all.
        fill = "dd if=/dev/zero of=FILLER bs=4096 2>/dev/null || true"
        for records in (22, 0):
            with self.subTest(records=records):
                files = self.game_files(twsmf=b"\x44" * (records * RECORD))
                returncode, stdout, (free_blocks, _), after = self.run_on_scratch_disk(
                    files, "size=64k,mode=755", fill)
                self.assertEqual(free_blocks, 0, "the filler did not fill the disk")
                self.assertFailure(returncode, stdout, 61, "Disk full", AT_WRITE)
                after.pop("FILLER")
                self.assertEqual(after, files)

    def test_no_room_for_a_new_file_is_too_many_files(self):
        # The root directory takes one inode; the staged files take the rest.
        cases = [({"twdata.dat": twdata(players(10)), "MSGS.DAT": database(MESSAGES)},
                  ARGS, AT_MESSAGE_FILE),
                 # A missing database is never created: it is not found, with or
                 # without room for it.
                 ({"twdata.dat": twdata(players(10)), "twsmf.dat": TWO_RECORDS},
                  ("F:-4", "I:NEW.DAT"), AT_PLAYERS)]
        for files, args, before_report in cases:
            with self.subTest(args=args, files=sorted(files)):
                returncode, stdout, (_, free_inodes), after = self.run_on_scratch_disk(
                    files, "size=64k,mode=755,nr_inodes=%d" % (len(files) + 1), args=args)
                self.assertEqual(free_inodes, 0, "the disk still had room for a file")
                if "NEW.DAT" in args[1]:
                    self.assertFailure(returncode, stdout, 2, "File not found", before_report)
                else:
                    self.assertFailure(returncode, stdout, 67, "Too many files", before_report)
                self.assertEqual(after, files)


class Inputs(FileTest):
    """The player file and the database are read, never made: without them, or
    without one whole message, the run posts nothing and creates nothing."""

    def test_a_missing_or_empty_input_posts_nothing(self):
        game, messages = twdata(players(10)), database(MESSAGES)
        cases = [
            # (files, links, failure, what the output ends with before the report)
            ({}, {}, (2, "File not found"), AT_PLAYERS),
            ({"MSGS.DAT": messages}, {}, (2, "File not found"), AT_PLAYERS),
            ({"twdata.dat": game}, {}, (2, "File not found"), AT_PLAYERS),
            ({"twdata.dat": game}, {"MSGS.DAT": "gone/MSGS.DAT"}, (2, "File not found"),
             AT_PLAYERS),
            ({"twdata.dat": game, "MSGS.DAT": b""}, {}, (100, "Disk read error"), AT_PLAYERS),
            ({"twdata.dat": game, "MSGS.DAT": messages[:159]}, {}, (100, "Disk read error"),
             AT_PLAYERS),
        ]
        for files, links, (number, message), before_report in cases:
            for twsmf in (None, TWO_RECORDS):
                with self.subTest(files=sorted(files), links=links, twsmf=twsmf is not None):
                    self.reset()
                    self.put({**files, **({"twsmf.dat": twsmf} if twsmf else {})})
                    for name, target in links.items():
                        os.symlink(target, self.path(name))
                    before = self.snapshot()
                    result = self.run_oskiver(*ARGS)
                    self.assertFailure(result.returncode, result.stdout, number, message,
                                       before_report)
                    self.assertEqual(self.snapshot(), before)

    def test_a_partial_message_at_the_end_is_never_posted(self):
        # One whole message and 159 bytes of a second: the count is 1, and
        # every draw posts the whole one.
        whole = b"the only whole message".ljust(160)
        self.put({"twdata.dat": twdata(players(10)), "MSGS.DAT": whole + b"p" * 159})
        for second in range(0, 60, 7):
            with self.subTest(second=second):
                result = self.run_oskiver(*ARGS, clock="2026-03-07 12:00:%02d.37" % second)
                self.assertEqual(result.returncode, 0, result.stdout)
                self.assertIn(b"database is  1 \r\nOpening MSGS.DAT for Oskiver # 1 \r\n",
                              result.stdout)
        self.assertEqual({r["text"] for r in self.records()}, {whole})
        self.assertEqual(len(self.records()), 9)


class LetterCase(FileTest):

    def test_names_are_found_regardless_of_letter_case(self):
        game = {"twdata.dat": twdata(players(10))}
        msgs = {"MSGS.DAT": database([b"from MSGS.DAT"])}
        cases = [
            # (files, command line, file that gets the record, text posted)
            ({**game, **msgs, "TWSMF.DAT": TWO_RECORDS}, ARGS, "TWSMF.DAT", b"from MSGS.DAT"),
            ({**game, "twsmf.dat": b"", "MsgDir/all.dat": database([b"from MsgDir/all.dat"])},
             ("F:-4", "I:MSGDIR\\ALL.DAT"), "twsmf.dat", b"from MsgDir/all.dat"),
            ({**game, "Twsmf.dat": TWO_RECORDS, "TWSMF.DAT": b"",
              "msgs.dat": database([b"from msgs.dat"]), "Msgs.dat": database([b"from Msgs.dat"])},
             ARGS, "TWSMF.DAT", b"from Msgs.dat"),
            ({**game, **msgs, "twsmf.dat": b"", "TWSMF.DAT": TWO_RECORDS}, ARGS, "twsmf.dat",
             b"from MSGS.DAT"),
        ]
        for files, args, grown, text in cases:
            with self.subTest(files=sorted(files), args=args):
                spellings = [name.lower() for name in files]
                if HOST == "wine" and len(set(spellings)) < len(spellings):
                    # Wine's lookup regardless of case takes any of them.
                    self.skipTest("under wine: a Windows directory never holds two names "
                                  "that differ only in letter case")
                self.reset()
                self.put(files)
                before = self.snapshot()
                result = self.run_oskiver(*args)
                self.assertEqual(result.returncode, 0, result.stdout)
                after = self.snapshot()
                self.assertEqual(sorted(after), sorted(before), "a file was created")
                old, new = before.pop(grown), after.pop(grown)
                self.assertEqual(after, before)
                self.assertEqual(len(new), len(old) + RECORD)
                self.assertEqual(new[:len(old)], old)
                self.assertNewRecord(new[len(old):], [text.ljust(160)])


class Locks(FileTest):

    def hold_lock(self, name, kind, root=None):
        held = open(os.path.join(root or self.dir, name), "r+b" if kind == fcntl.LOCK_EX else "rb")
        fcntl.lockf(held, kind)
        self.addCleanup(held.close)
        return held

    @timed
    def test_a_lock_held_past_the_wait_is_permission_denied(self):
        # The writer of twsmf.dat needs it alone; the readers of the other
        # files share them, but not with a writer.  One game each, run side by
        # side so that the waits overlap.
        cases = [("twsmf.dat", fcntl.LOCK_EX, AT_MESSAGE_FILE),
                 ("twsmf.dat", fcntl.LOCK_SH, AT_MESSAGE_FILE),
                 ("MSGS.DAT", fcntl.LOCK_EX, AT_PLAYERS)]
        games = []
        for i, (name, kind, _) in enumerate(cases):
            root = self.path("game%d" % i)
            self.put(self.game_files(), root=root)
            # Snapshot first: closing any descriptor of a file drops this
            # process's locks on it.
            games.append((root, self.snapshot(root)))
            self.hold_lock(name, kind, root)
        started = time.monotonic()
        runs = [self.start(root) for root, _ in games]
        for run, (name, kind, before_report), (root, before) in zip(runs, cases, games):
            with self.subTest(name=name, exclusive=kind == fcntl.LOCK_EX):
                stdout, _ = run.communicate(timeout=20)
                elapsed = time.monotonic() - started
                self.assertFailure(run.returncode, stdout, 70, "Permission denied", before_report)
                self.assertGreaterEqual(elapsed, 4.5)
                self.assertLess(elapsed, 10)
                self.assertEqual(self.snapshot(root), before)

    @timed
    def test_a_lock_let_go_within_the_wait_is_waited_for(self):
        self.put(self.game_files())
        held = self.hold_lock("twsmf.dat", fcntl.LOCK_EX)
        release = threading.Timer(1.0, lambda: fcntl.lockf(held, fcntl.LOCK_UN))
        started = time.monotonic()
        release.start()
        try:
            result = self.run_oskiver(*ARGS)
        finally:
            release.cancel()
        self.assertGreaterEqual(time.monotonic() - started, 0.9)
        self.assertEqual(result.returncode, 0, result.stdout)
        data = self.read("twsmf.dat")
        self.assertEqual(data[:2 * RECORD], TWO_RECORDS)
        self.assertEqual(len(data), 3 * RECORD)

    @timed
    def test_readers_holding_the_files_read_do_not_hold_a_run_up(self):
        self.put(self.game_files())
        self.hold_lock("twdata.dat", fcntl.LOCK_SH)
        self.hold_lock("MSGS.DAT", fcntl.LOCK_SH)
        started = time.monotonic()
        result = self.run_oskiver(*ARGS)
        self.assertLess(time.monotonic() - started, 2.0)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(len(self.read("twsmf.dat")), 3 * RECORD)


class ManyRuns(FileTest):

    def test_twenty_runs_at_once_each_add_one_whole_record(self):
        files = self.game_files(twsmf=None)
        self.put(files)
        # The runs are held at twdata.dat until all have started, then let go
        # together; each must still add its record, and none may be lost.
        gate = open(self.path("twdata.dat"), "r+b")
        self.addCleanup(gate.close)
        fcntl.lockf(gate, fcntl.LOCK_EX)
        runs = [self.start() for _ in range(20)]
        time.sleep(0.5)
        self.assertEqual([run.poll() for run in runs], [None] * 20, "a run did not wait")
        self.assertFalse(os.path.exists(self.path("twsmf.dat")))
        fcntl.lockf(gate, fcntl.LOCK_UN)
        for run in runs:
            stdout, _ = run.communicate(timeout=30)
            self.assertEqual(run.returncode, 0, stdout)
            self.assertTrue(stdout.endswith(b"\r\nDone!\r\n"), stdout)
        after = self.snapshot()
        self.assertEqual(sorted(after), sorted(files) + ["twsmf.dat"])
        data = after["twsmf.dat"]
        self.assertEqual(len(data), 20 * RECORD)
        for i in range(20):
            with self.subTest(record=i + 1):
                self.assertNewRecord(data[i * RECORD:(i + 1) * RECORD],
                                     [m.ljust(160) for m in MESSAGES])


if __name__ == "__main__":
    unittest.main()

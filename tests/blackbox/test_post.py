"""oskiver-db post: appends one chosen text, or one message of a database,
to twsmf.dat as a run of oskiver appends a post: the same 186 bytes at the
same clock, the same lock and its 5 seconds' wait, the same refusals of
files, the directory owner's rights when root runs it.  A recipient a run
cannot pick, a sender who is no player, and a text that is no message are
refused before anything is written; every failure of a call of the post
leaves twsmf.dat as it was."""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import time
import unittest

from harness import (DB_BINARY, HOST, NOBODY, RECORD, GameTest, command, database, load_tests,
                     players, reachable_copy, timed, twdata, unknown_user)
import test_fault_matrix as matrix

HERE = os.path.abspath(__file__)

FROZEN = "2026-03-07 12:00:00.75"  # the hundredths round the second up
STORED_AT = "on 03-07-05 at 12:00:01"
OLD_RECORDS = b"\x11" * RECORD + b"\x22" * RECORD
MESSAGES = [b"Message number %d" % k for k in range(1, 26)]
PLAYERS = players(10)  # Player02 to Player10: player count 10, a run's recipients 2 to 9
USAGE = (b"usage: oskiver-db post --to N|all --from M TEXT...\n"
         b"       oskiver-db post --to N|all --from M --message K I:DATABASE\n")


def plain(data):
    return data.replace(b"\r\n", b"\n")


class Post(GameTest):

    def lay(self, twsmf=OLD_RECORDS, twsmf_name="twsmf.dat"):
        files = {"twdata.dat": twdata(PLAYERS), "MSGS.DAT": database(MESSAGES)}
        if twsmf is not None:
            files[twsmf_name] = twsmf
        self.put(files)

    def environment(self, clock):
        # Wine makes a Windows program's wide command line from the bytes
        # of its arguments by the locale's character set, as a console
        # under Windows gives the words typed: UTF-8 keeps them as typed.
        # Wine makes a Windows program's wide command line from the bytes
        # of its arguments by the locale's character set, as a console
        # under Windows gives the words typed: UTF-8 keeps them as typed.
        return self.program_environment(clock, {"LANG": "C.UTF-8"} if HOST == "wine" else None)

    def db_command(self, *args):
        binary = reachable_copy(DB_BINARY) if self.other_user else os.path.abspath(DB_BINARY)
        return command(binary, *args)

    def run_db(self, *args, clock=FROZEN, prefix=()):
        return subprocess.run([*prefix, *self.db_command(*args)], cwd=self.dir,
                              env=self.environment(clock), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def post(self, to, sender, *words, clock=FROZEN, prefix=()):
        return self.run_db("post", "--to", str(to), "--from", str(sender), *words, clock=clock,
                           prefix=prefix)

    def assertRefused(self, result, words, before):
        """Exit 1, the words on the standard error, nothing on the standard
        output, and the directory as it was."""
        self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
        self.assertEqual(plain(result.stderr), b"oskiver-db: " + words + b"\n")
        self.assertEqual(self.snapshot(), before)


class Records(Post):

    def test_the_record_is_the_one_a_run_appends_at_the_same_clock(self):
        # Each text as a run posts it from a database of that one message,
        # built from the text by build: the post of the text, and the post
        # of the database's message 1, append the same 186 bytes.
        texts = [
            ["Tournament", "Friday", "at", "8"],
            ["Caf\u00e9", "at", "port", "9:", "5\u00bd", "credits", "\u263a", "\u2302"],
            ["  leading blanks stay,", "trailing ones go   "],
            ["x" * 160],
        ]
        for words in texts:
            with self.subTest(words=words):
                self.reset()
                self.lay()
                with open(self.path("msgs.txt"), "wb") as f:
                    f.write(" ".join(words).encode("utf-8") + b"\n")
                built = self.run_db("build", "msgs.txt", "ONE.DAT", clock=None)
                self.assertEqual(built.returncode, 0, built.stderr)
                run = subprocess.run(command(os.path.abspath(matrix.BINARY), "F:6", "I:ONE.DAT"),
                                     cwd=self.dir, env=self.environment(FROZEN),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(run.returncode, 0, run.stdout[-300:])
                by_run = self.read("twsmf.dat")
                self.assertEqual(len(by_run), 3 * RECORD)
                recipient = int.from_bytes(by_run[-25:-23], "little")
                line = ("post 3 to %d (Player%02d) from 6 (Player06) %s"
                        % (recipient, recipient, STORED_AT)).encode()

                for args, said in ((words, line),
                                   (["--message", "1", "i:one.dat"], line + b": message 1 of ONE.DAT")):
                    self.write("twsmf.dat", OLD_RECORDS)
                    result = self.post(recipient, 6, *args)
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assertEqual(plain(result.stdout), said + b"\n")
                    self.assertEqual(self.read("twsmf.dat"), by_run)

    def test_players_and_where_it_posts(self):
        # Player 1 is counted and sends; the last player sends too, though a
        # run never picks him as recipient; a missing twsmf.dat is made, a
        # database message past the first is read, and twsmf.dat found in
        # any letter case.
        self.lay(twsmf=None)
        result = self.post(2, 1, "from", "player", "one")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(plain(result.stdout), b"post 1 to 2 (Player02) from 1 %s\n" % STORED_AT.encode())
        result = self.post(9, 10, "--message", "25", "I:MSGS.DAT")
        self.assertEqual(plain(result.stdout), b"post 2 to 9 (Player09) from 10 (Player10) %s: "
                         b"message 25 of MSGS.DAT\n" % STORED_AT.encode())
        data = self.read("twsmf.dat")
        self.assertEqual(len(data), 2 * RECORD)
        self.assertEqual(data[1:161], b"from player one".ljust(160))
        self.assertEqual(data[RECORD + 1:RECORD + 161], MESSAGES[24].ljust(160))
        self.assertEqual(data[RECORD + 161:RECORD + 165], b"\x09\x00\x0a\x00")

        if HOST != "wine":  # Windows finds a file by any letter case of its name itself
            self.reset()
            self.lay(twsmf_name="TWSMF.DAT")
            result = self.post(3, 2, "hello")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(sorted(os.listdir(self.dir)), ["MSGS.DAT", "TWSMF.DAT", "twdata.dat"])
            self.assertEqual(len(self.read("TWSMF.DAT")), 3 * RECORD)


    def test_an_output_that_takes_no_bytes_leaves_the_post_made(self):
        self.skip_on_host(("wine",), "/dev/full is a Linux device")
        self.lay()
        with open("/dev/full", "wb") as full:
            result = subprocess.run(self.db_command("post", "--to", "4", "--from", "2", "hi"),
                                    cwd=self.dir, env=self.environment(FROZEN),
                                    stdin=subprocess.DEVNULL, stdout=full,
                                    stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, b"oskiver-db: cannot write the standard output\n"
                         b"oskiver-db: twsmf.dat holds the post all the same: post 3 to 4 "
                         b"(Player04) from 2 (Player02) %s\n" % STORED_AT.encode())
        self.assertEqual(len(self.read("twsmf.dat")), 3 * RECORD)


class Refusals(Post):

    def test_what_is_refused_before_anything_is_written(self):
        count = b"(player count 10 in twdata.dat); nothing was posted"
        recipients = b"not a player oskiver-db players lists: the recipients are players 2 to 10 "
        cases = [
            ((0, 2, "hi"), b"--to 0: " + recipients + count),
            ((1, 2, "hi"), b"--to 1: " + recipients + count),
            ((11, 2, "hi"), b"--to 11: " + recipients + count),
            ((32767, 2, "hi"), b"--to 32767: " + recipients + count),
            ((4, 0, "hi"), b"--from 0: not a player of the game: the players are 1 to 10 " + count),
            ((4, 11, "hi"), b"--from 11: not a player of the game: the players are 1 to 10 " + count),
            ((4, 2, "y" * 161), b"the text has 161 characters, a message holds at most 160; "
                                b"nothing was posted"),
            ((4, 2, "price", "5\u20ac"), b"the text: column 8: character U+20AC is not in code "
                                          b"page 437; nothing was posted"),
            ((4, 2, "tab\there"), b"the text: column 4: control character U+0009 is not text; "
                                  b"nothing was posted"),
            ((4, 2, ""), b"the text is empty: there is nothing to post; nothing was posted"),
            ((4, 2, "  ", " "), b"the text is empty: there is nothing to post; nothing was posted"),
            ((4, 2, "--message", "26", "I:MSGS.DAT"),
             b"--message 26: MSGS.DAT holds 25 messages (1 to 25); nothing was posted"),
            ((4, 2, "--message", "1", "I:NONE.DAT"),
             b'cannot read the messages of NONE.DAT: 2 "File not found", as a run fails'),
        ]
        for twsmf in (OLD_RECORDS, None):
            for args, words in cases:
                with self.subTest(args=args, twsmf=twsmf is not None):
                    self.reset()
                    self.lay(twsmf=twsmf)
                    before = self.snapshot()
                    result = self.post(*args)
                    if b"File not found" in words:
                        self.assertEqual(result.returncode, 1)
                        self.assertRegex(plain(result.stderr), b"^oskiver-db: " + words +
                                         b" \\(.+\\); nothing was posted\n$")
                        self.assertEqual(self.snapshot(), before)
                    else:
                        self.assertRefused(result, words, before)

    def test_a_game_without_players_and_a_line_without_the_database(self):
        self.lay()
        os.unlink(self.path("twdata.dat"))
        before = self.snapshot()
        result = self.post(2, 1, "hi")
        self.assertEqual(result.returncode, 1)
        self.assertRegex(plain(result.stderr), b'^oskiver-db: cannot read the players of '
                         b'twdata.dat: 2 "File not found", as a run fails \\(.+\\); nothing was '
                         b'posted\n$')
        self.assertEqual(self.snapshot(), before)
        # --message takes the database as a run does, after I:.
        self.lay()
        before = self.snapshot()
        result = self.post(2, 1, "--message", "1", "MSGS.DAT")
        self.assertEqual((result.returncode, result.stdout), (2, b""))
        self.assertEqual(plain(result.stderr), b"oskiver-db: post: --message needs the database "
                         b"as a run is given it, I:DATABASE\n" + USAGE)
        self.assertEqual(self.snapshot(), before)

    def test_a_line_without_its_text_or_its_recipient(self):
        self.lay()
        before = self.snapshot()
        cases = [
            (("--to", "4", "--from", "2"), b"post: no text given"),
            (("--to", "all", "--from", "2"), b"post: no text given"),
            (("--to", "4", "--from", "2", "--message", "3"),
             b"post: --message needs the database as a run is given it, I:DATABASE"),
            (("--to", "every", "--from", "2", "hi"), b"--to needs a player number or all, not 'every'"),
            (("--from", "2", "hi"), b"post: --to and --from are needed"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                result = self.run_db("post", *args)
                self.assertEqual((result.returncode, result.stdout), (2, b""))
                self.assertEqual(plain(result.stderr), b"oskiver-db: " + words + b"\n" + USAGE)
                self.assertEqual(self.snapshot(), before)

    def test_a_twsmf_dat_that_cannot_be_written(self):
        self.skip_on_host(("wine",), "POSIX file modes: Wine's read-only attribute is another test")
        self.lay()
        os.chmod(self.path("twsmf.dat"), 0o444)
        before = self.snapshot()
        # Another user's clock memory is not libfaketime's to open: the real clock.
        result = self.post(4, 2, "hi", clock=None, prefix=self.as_nobody())
        self.assertRefused(result, b'cannot write the post to twsmf.dat: 75 "Path/File access '
                           b'error", as a run fails (twsmf.dat can only be read); nothing was '
                           b'posted', before)

    def test_the_words_of_an_overcome_refusal_reach_no_later_failure(self):
        # twdata.dat that only reads: the read-write open is refused and the
        # read-only one taken; the database's name then fails the name
        # rules, which no host call meets, and so has no host's words.
        self.skip_on_host(("wine",), "POSIX file modes: Wine's read-only attribute is another test")
        self.lay()
        os.chmod(self.path("twdata.dat"), 0o444)
        before = self.snapshot()
        result = self.post(2, 3, "--message", "9", "I:A+B.DAT", clock=None,
                           prefix=self.as_nobody())
        self.assertRefused(result, b'cannot read the messages of A+B.DAT: 64 "Bad file name", '
                           b'as a run fails; nothing was posted', before)


class ToAll(Post):
    """post --to all: one record to each player listed, 2 to the player
    count, the sender among them, all with one date and time, in one write
    that a failure takes back whole."""

    def records(self, data):
        return [data[k:k + RECORD] for k in range(0, len(data), RECORD)]

    def test_one_record_to_each_player_listed(self):
        for tail, args, said in (
                (b"", ("Tournament", "Friday"), b""),
                # A part of a record after the last whole one, as a process
                # killed in its write leaves, is written over.
                (b"\x33" * 100, ("--message", "7", "I:MSGS.DAT"), b": message 7 of MSGS.DAT")):
            with self.subTest(tail=len(tail)):
                self.reset()
                self.lay(twsmf=OLD_RECORDS + tail)
                result = self.run_db("post", "--to", "all", "--from", "4", *args)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                lines = [b"post %d to %d (Player%02d) from 4 (Player04) %s%s"
                         % (k + 1, n, n, STORED_AT.encode(), said)
                         for k, n in zip(range(2, 11), range(2, 11))]
                self.assertEqual(plain(result.stdout), b"\n".join(lines) + b"\n")
                data = self.read("twsmf.dat")
                self.assertEqual(len(data), 11 * RECORD)
                self.assertEqual(data[:2 * RECORD], OLD_RECORDS)
                added = self.records(data[2 * RECORD:])
                text = (b"Tournament Friday" if not said else MESSAGES[6]).ljust(160)
                self.assertEqual([int.from_bytes(r[161:163], "little") for r in added],
                                 list(range(2, 11)))
                for record in added:
                    self.assertEqual(record[1:161], text)
                    self.assertEqual(record[163:165], b"\x04\x00")
                    # One stored time and date for all, the first's.
                    self.assertEqual(record[165:], added[0][165:])
                self.assertEqual(added[0][166:174], b"12:00:01")
                self.assertEqual(added[0][178:186], b"03-07-05")
                # Each record is the one a single post makes to that player.
                self.write("twsmf.dat", OLD_RECORDS)
                single = self.post(10, 4, *args)
                self.assertEqual(single.returncode, 0, single.stderr)
                self.assertEqual(self.read("twsmf.dat")[2 * RECORD:], added[-1])

    def test_a_game_with_no_player_named(self):
        self.put({"twdata.dat": twdata([]), "twsmf.dat": OLD_RECORDS})
        before = self.snapshot()
        self.assertRefused(self.run_db("post", "--to", "all", "--from", "1", "hi"),
                           b"--to all: twdata.dat names no player (player count 1 in "
                           b"twdata.dat); nothing was posted", before)

    def test_a_failure_leaves_none_of_the_records(self):
        cases = []
        if HOST != "wine":
            # A disk that holds the first records and part of the next (or
            # part of the first): the short write is taken back whole.
            for room in (RECORD // 2, 4 * RECORD + 50):
                cases.append((matrix.limit_prefix(len(OLD_RECORDS) + room), OLD_RECORDS,
                              b'cannot write the posts to twsmf.dat: 61 "Disk full", as a run '
                              b'fails; nothing was posted'))
        # No record number below 32768 left for the last of the nine.
        nearly_full = b"\x11" * RECORD * 32760
        cases.append(([], nearly_full,
                       b'cannot write the posts to twsmf.dat: 63 "Bad record number", as a run '
                       b'fails (no record number is left below 32768 for every post); nothing '
                       b'was posted'))
        for prefix, twsmf, words in cases:
            with self.subTest(prefix=prefix, records=len(twsmf) // RECORD):
                if prefix:
                    self.require("prlimit", "util-linux")
                self.reset()
                self.lay(twsmf=twsmf)
                before = self.snapshot()
                # The real clock: nothing is posted, and no preloaded clock
                # (with a sanitizer's runtime before it) reaches prlimit.
                result = self.run_db("post", "--to", "all", "--from", "2", "hi", clock=None,
                                     prefix=prefix)
                self.assertRefused(result, words, before)

    def test_a_full_output_leaves_the_posts_made(self):
        self.skip_on_host(("wine",), "/dev/full is a Linux device")
        self.lay()
        with open("/dev/full", "wb") as full:
            result = subprocess.run(self.db_command("post", "--to", "all", "--from", "2", "hi"),
                                    cwd=self.dir, env=self.environment(FROZEN),
                                    stdin=subprocess.DEVNULL, stdout=full,
                                    stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 1)
        lines = b"".join(b"\npost %d to %d (Player%02d) from 2 (Player02) %s"
                         % (n + 1, n, n, STORED_AT.encode()) for n in range(2, 11))
        self.assertEqual(plain(result.stderr), b"oskiver-db: cannot write the standard output\n"
                         b"oskiver-db: twsmf.dat holds the posts all the same:" + lines + b"\n")
        self.assertEqual(len(self.read("twsmf.dat")), 11 * RECORD)


class AsRoot(Post):
    """Run by root in a directory of another user, post takes that user's
    rights before it opens a file, as a run does."""

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "POSIX users: Windows files have no owner a run acts as")
        if os.geteuid() != 0:
            self.skip_forbidden("changing a directory's owner needs root")
        self.other_user = True  # the binary is started from where user 65534 reaches it

    def test_root_acts_as_the_directory_owner(self):
        self.lay(twsmf=None)
        os.chown(self.dir, NOBODY, NOBODY)
        result = self.post(4, 2, "as", "the", "owner")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(self.path("twsmf.dat")).st_uid, NOBODY)

        # A twsmf.dat of root's that its owner may not write is refused,
        # although root could write it.
        os.chown(self.path("twsmf.dat"), 0, 0)
        os.chmod(self.path("twsmf.dat"), 0o644)
        before = self.snapshot()
        # The words name whose file it is, and check's fix.
        self.assertRefused(self.post(4, 2, "hi"),
                           b'cannot write the post to twsmf.dat: 75 "Path/File access error", as '
                           b'a run fails (twsmf.dat can only be read: it belongs to root (0), not '
                           b'to nobody (%d), the directory\'s owner); give it back with: chown '
                           b'nobody twsmf.dat; nothing was posted' % NOBODY, before)

    def test_an_owner_unknown_to_the_user_database_is_refused(self):
        self.lay()
        stranger = unknown_user()
        os.chown(self.dir, stranger, stranger)
        before = self.snapshot()
        self.assertRefused(self.post(4, 2, "hi"),
                           b"the directory of twsmf.dat belongs to user %d, who has no entry in "
                           b"the user database: root cannot act as that user to use the file; "
                           b"nothing was posted" % stranger, before)


class Locks(Post):

    def start_lock(self):
        """oskiver-db lock, holding twsmf.dat as a run holds it, once it
        says so."""
        process = subprocess.Popen(self.db_command("lock", "--seconds", "600"), cwd=self.dir,
                                   env=self.environment(None), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.stop, process)
        self.assertIn(b"locked as a run locks it", process.stdout.readline())
        process.stdout.readline()
        return process

    def stop(self, process):
        if process.poll() is None:
            process.kill()
        process.communicate(timeout=30)

    @timed
    def test_a_lock_held_past_five_seconds_ends_the_post_writing_nothing(self):
        self.lay()
        self.start_lock()
        before = self.snapshot()
        started = time.monotonic()
        result = self.post(4, 2, "while", "locked")
        waited = time.monotonic() - started
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertRegex(plain(result.stderr),
                         b'^oskiver-db: cannot open twsmf.dat: 70 "Permission denied", as a run '
                         b'fails \\(.+\\): another program may hold it locked, which a run waits '
                         b'5 seconds for; nothing was posted\n$')
        self.assertGreaterEqual(waited, 4.5)
        self.assertLess(waited, 10)
        self.assertEqual(self.snapshot(), before)

    @timed
    def test_a_lock_let_go_in_time_lets_the_post_through(self):
        self.lay()
        lock = self.start_lock()
        post = subprocess.Popen(self.db_command("post", "--to", "4", "--from", "2", "waited"),
                                cwd=self.dir, env=self.environment(FROZEN),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(self.stop, post)
        time.sleep(1.5)
        self.assertIsNone(post.poll(), "the post did not wait for the lock")
        self.assertEqual(self.read("twsmf.dat"), OLD_RECORDS)
        lock.send_signal(signal.SIGTERM)
        out, err = post.communicate(timeout=30)
        self.assertEqual((post.returncode, err), (0, b""))
        self.assertEqual(plain(out), b"post 3 to 4 (Player04) from 2 (Player02) %s\n"
                         % STORED_AT.encode())
        data = self.read("twsmf.dat")
        self.assertEqual((data[:2 * RECORD], data[2 * RECORD + 1:2 * RECORD + 161]),
                         (OLD_RECORDS, b"waited".ljust(160)))


# The post's fixtures for the fault matrix's machinery: a game whose message
# file holds two records and is named in other letter case, and one
# without a message file.
matrix.FIXTURES["post-existing"] = {"twdata.dat": twdata(PLAYERS), "msgs.dat": database(MESSAGES),
                                    "TWSMF.DAT": OLD_RECORDS}
matrix.MESSAGE_FILE["post-existing"] = "TWSMF.DAT"
matrix.FIXTURES["post-fresh"] = {"twdata.dat": twdata(PLAYERS), "msgs.dat": database(MESSAGES)}
matrix.MESSAGE_FILE["post-fresh"] = "twsmf.dat"
POST_LINES = {"text": ("--to", "4", "--from", "6", "Tournament", "Friday", "at", "8"),
              "message": ("--to", "4", "--from", "6", "--message", "3", "I:MSGS.DAT"),
              "all": ("--to", "all", "--from", "6", "Tournament", "Friday", "at", "8")}


def check_post(case, returncode, out, err, hung, before, after, expected):
    """The outcome of one post under a fault and the checks it broke: it
    ends 0 with the records of the undisturbed post (one, or one to each
    player for --to all), or 1 with the reason and twsmf.dat as it was (a
    missing one may be left made empty, as a run leaves it); only a failure
    that cannot be helped (a cut back refused, a close that reports bytes
    lost, an output that takes none) may leave the records or part of them,
    and then says so."""
    outcome, broken = matrix.case_outcome(case, returncode, err, hung)
    name = matrix.MESSAGE_FILE[case["fixture"]]
    old, new = before.get(name), after.get(name)
    others = {k: v for k, v in after.items() if k != name}
    if others != {k: v for k, v in before.items() if k != name}:
        broken.append("a file besides %s changed, came or went: %s" % (name, sorted(after)))
    unchanged = new == old or (old is None and new == b"")
    adding = len(expected)
    added = new[-adding:] if (new is not None and len(new) == len(old or b"") + adding and
                              new[:len(old or b"")] == (old or b"")) else None
    short_read = case["call"] in matrix.READ_CALLS and case["fault"].startswith("retval=")
    # strace writes its trace to the standard error too: a line of it that
    # tells of a write holds what the post wrote, so a fault in a write to
    # the standard output or error leaves no reason to read.  (The test of
    # an output that takes no bytes reads it.)  A short result of strace
    # stores nothing and tells part: the line reaches the output in part.
    told = case["call"] != "write"
    if outcome is None:
        if returncode == 0:
            outcome = "posted"
            wrong = [matrix.whole_record(added[k:k + RECORD])
                     for k in range(0, adding, RECORD)] if added is not None else []
            if added is None:
                broken.append("exit code 0 without the %d new records" % (adding // RECORD))
            elif any(wrong):
                broken.append("a new record is not whole: " + "; ".join(w for w in wrong if w))
            elif added != expected and not short_read:
                broken.append("the new record differs from the undisturbed post's")
            if err:
                broken.append("exit code 0 with %r on the standard error" % err[-300:])
            if told and not out.startswith(b"post "):
                broken.append("exit code 0 without the line of the post")
        elif returncode == 1:
            said = err.decode(errors="replace")
            outcome = "refused"
            if told and not said.startswith("oskiver-db: "):
                broken.append("exit code 1 without the reason: %r" % said[-300:])
            if unchanged:
                pass
            elif added is not None and (not told or re.search(
                    r"the posts? (was|were) written but may not be in|holds the posts? all the "
                    r"same", said)):
                outcome = "failed after posting, and says so"
            elif "may hold part of the post" in said and matrix.cut_back_refused(case):
                outcome = "failed with part of a record left, and says so"
            else:
                broken.append("exit code 1 and %s changed: %r" % (name, said[-300:]))
        else:
            outcome = "ended with %d" % returncode
            broken.append("exit code %d, neither 0 nor 1" % returncode)
        if case.get("persistent") and case["fault"] in matrix.HELD_LOCK_FAULTS and returncode == 0:
            broken.append("a lock refused for good, and the post went on without it")
        if broken and err:
            broken.append("standard error %r" % err[-300:])
    return outcome, broken


class PostFaults(GameTest):
    """The fault matrix's machinery over a post: every call of one post made
    to fail in turn, in a fresh game directory each, and the same on a disk
    that holds only half of the record."""

    def setUp(self):
        super().setUp()
        self.skip_on_host(("qemu", "wine"), "strace cannot inject into an emulated program's calls")
        self.require("strace", "strace")
        probe = subprocess.run(["strace", "-f", "-o", "/dev/null", "true"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        if probe.returncode != 0:
            reason = ("strace cannot trace a process here (ptrace): " +
                      probe.stderr.decode(errors="replace").strip())
            print(reason, file=sys.stderr)
            self.skip_forbidden(reason)
        self.work = self.dir

    trace = matrix.FaultMatrix.trace
    traced_once = matrix.FaultMatrix.traced_once
    cases = matrix.FaultMatrix.cases
    run_matrix = matrix.FaultMatrix.run_matrix
    report = matrix.FaultMatrix.report

    def test_every_call_of_a_post_failing_in_turn(self):
        self.require("prlimit", "util-linux")
        started = time.monotonic()
        results, traced = [], []
        for kind, line in POST_LINES.items():
            program_args = [*matrix.traced_options(), *matrix.clock_options(self.frozen_clock()),
                            *command(os.path.abspath(DB_BINARY), "post", *line)]
            all_cases, expected = [], {}
            # The records of the undisturbed post: one, or one to each of
            # players 2 to 10.
            adding = (9 if kind == "all" else 1) * RECORD
            for fixture in ("post-existing", "post-fresh"):
                calls, files = self.trace(fixture, program_args, DB_BINARY)
                expected[fixture] = files[matrix.MESSAGE_FILE[fixture]][-adding:]
                cases, _ = self.cases(fixture, calls)
                all_cases += cases
                traced.append("%s, %s: %d calls" % (kind, fixture, len(calls)))
                # A disk that holds half of the record: the short write is
                # taken back, and the post ends with 61 "Disk full".
                limit = len(matrix.FIXTURES[fixture].get(matrix.MESSAGE_FILE[fixture], b"")) + \
                    RECORD // 2
                laid = os.path.join(self.work, "full disk")
                matrix.lay(laid, fixture)
                returncode, out, err, hung = matrix.run_bounded(
                    [*matrix.limit_prefix(limit), *command(os.path.abspath(DB_BINARY), "post",
                                                           *line)], laid)
                self.assertEqual((returncode, out, hung), (1, b"", False))
                self.assertEqual(err, b'oskiver-db: cannot write the post%s to twsmf.dat: 61 '
                                 b'"Disk full", as a run fails; nothing was posted\n'
                                 % (b"s" if kind == "all" else b""))
                self.assertEqual(matrix.snapshot(laid), matrix.snapshot_of(
                    matrix.FIXTURES[fixture] | ({} if fixture == "post-existing"
                                                else {"twsmf.dat": b""})))
                shutil.rmtree(laid)
                calls, files = self.trace(fixture, program_args, DB_BINARY, limit, code=1)
                cases, _ = self.cases(fixture, calls)
                for case in cases:
                    case["limit"] = limit
                all_cases += cases
                traced.append("%s, %s on a full disk: %d calls" % (kind, fixture, len(calls)))

            def check_case(case, program_args=program_args, expected=expected):
                before, after, returncode, out, err, hung = matrix.run_in_fixture(
                    case, program_args, self.work)
                return check_post(case, returncode, out, err, hung, before, after,
                                  expected[case["fixture"]])

            for result in self.run_matrix(all_cases, check_case, program_args):
                # The fixtures are laid by this file.
                result["reproduction"] = result["reproduction"].replace(
                    shlex.quote(matrix.HERE), shlex.quote(HERE))
                results.append(result)
        self.report("post", results, started, "\ntraced: " + "; ".join(traced))


if __name__ == "__main__":
    if sys.argv[1:2] == ["lay"] and len(sys.argv) == 4:
        # python3 test_post.py lay DIRECTORY FIXTURE: a fixture's files, for
        # the commands that reproduce a case.
        matrix.lay(sys.argv[2], sys.argv[3])
    else:
        unittest.main()

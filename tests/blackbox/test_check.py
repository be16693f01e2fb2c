"""oskiver-db check: a look at a game directory before a run, one line a
finding, exit code 0 when a run would post and 1 with the reasons otherwise.
It writes nothing and creates nothing (strace shows no open for writing, no
lock taken, no file made or changed), and where a run's failure does not
depend on who runs it the run fails as the check says."""
import fcntl
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

from harness import (BINARY, HOST, NOBODY, RECORD, command, database, reachable_copy, twdata, players,
                     unknown_user)
from test_db import DB_BINARY, DbTest
import scratch_disk

WIDTH = 160
GOOD = ["ok: twdata.dat: player count 10 (the names of players 2 to 10): a run picks the "
        "recipient from players 2 to 9",
        "ok: database MSGS.DAT: 25 messages (I:MSGS.DAT)",
        "ok: twsmf.dat: 2 posts",
        "ok: twsmf.dat: no lock held on it right now"]

# The system calls that change a file system, and how a lock is taken.
CHANGING_CALLS = {"creat", "mkdir", "mkdirat", "mknod", "mknodat", "unlink", "unlinkat", "rmdir",
                  "rename", "renameat", "renameat2", "link", "linkat", "symlink", "symlinkat",
                  "truncate", "ftruncate", "chmod", "fchmod", "fchmodat", "chown", "fchown",
                  "lchown", "fchownat", "utime", "utimes", "utimensat", "futimesat", "flock",
                  "setxattr", "fsetxattr", "removexattr", "fallocate", "pwrite64", "pwritev"}
LOCK_COMMANDS = ("F_SETLK", "F_SETLKW", "F_OFD_SETLK", "F_OFD_SETLKW")


def findings(result):
    return result.stdout.decode("utf-8").splitlines()


class Check(DbTest):

    def lay_game(self, root=None):
        root = root or self.dir
        self.put({"twdata.dat": twdata(players(10)),
                  "MSGS.DAT": database([b"Message number %d" % k for k in range(1, 26)]),
                  "twsmf.dat": bytes(2 * RECORD)}, root)

    def check(self, *args, cwd=None, prefix=()):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C"}
        binary = reachable_copy(DB_BINARY) if self.other_user else os.path.abspath(DB_BINARY)
        return subprocess.run([*prefix, *command(binary, "check", *args)],
                              cwd=cwd or self.dir, env=environment, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def assertProblem(self, result, problem):
        lines = findings(result)
        self.assertEqual(result.returncode, 1, lines)
        self.assertIn("problem: " + problem, lines)
        self.assertTrue(re.fullmatch(r"a run here would not post: \d+ problems? above", lines[-1]),
                        lines)
        self.assertEqual(result.stderr, b"")

    def test_a_good_game_would_post_and_does(self):
        self.lay_game()
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = findings(result)
        directory = os.path.realpath(self.dir)
        if HOST == "wine":
            directory = "Z:" + directory.replace("/", "\\")
        self.assertEqual(lines[0], "ok: directory " + directory)
        for line in GOOD:
            self.assertIn(line, lines)
        self.assertEqual(lines[-1], "a run here would post: oskiver F:-4 I:MSGS.DAT")
        self.assertTrue(all(re.match(r"(ok|note|problem): ", line) for line in lines[:-1]), lines)

        # The same from elsewhere, with the database named as a run is given it.
        named = self.check("--database", "msgs.dat", self.dir, cwd="/")
        self.assertEqual(named.returncode, 0, named.stdout)
        self.assertIn("ok: database I:MSGS.DAT: 25 messages", findings(named))
        self.assertEqual(findings(named)[-1], "a run here would post: oskiver F:-4 I:msgs.dat")

        run = self.run_oskiver("F:-4", "I:MSGS.DAT")
        self.assertEqual(run.returncode, 0, run.stdout)

        # Runs on several machines change nothing on a disk of this machine.
        shared = self.check("--shared")
        self.assertEqual(shared.returncode, 0, shared.stdout)
        self.assertEqual(findings(shared)[-1], "a run here would post: oskiver F:-4 I:MSGS.DAT")

    def test_what_a_run_posts_with_notes(self):
        self.lay_game()
        os.mkdir(self.path("msgs"))
        self.put({"TWDATA.DAT": self.read("twdata.dat"),
                  "msgs/All.Dat": database([b"one", b"two"]) + b"\x1a",
                  "twsmf.dat": bytes(RECORD) + b"tail"})
        os.remove(self.path("twdata.dat"))
        result = self.check("--database", "MSGS\\ALL.DAT")
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = findings(result)
        self.assertIn("ok: twdata.dat (found as TWDATA.DAT): player count 10 (the names of players "
                      "2 to 10): a run picks the recipient from players 2 to 9", lines)
        self.assertIn("ok: database I:MSGS\\ALL.DAT (found as All.Dat): 2 messages", lines)
        self.assertIn("note: database I:MSGS\\ALL.DAT (found as All.Dat): then 1 byte, less than "
                      "a message: a run never posts them", lines)
        self.assertIn("ok: twsmf.dat: 1 post", lines)
        self.assertIn("note: twsmf.dat: then 4 bytes, less than a post: the next post is written "
                      "over them", lines)
        self.assertEqual(lines[-1], "a run here would post: oskiver F:-4 I:MSGS\\ALL.DAT")

        # No twsmf.dat yet: a run makes one.
        os.remove(self.path("twsmf.dat"))
        result = self.check("--database", "MSGS\\ALL.DAT")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(any(re.fullmatch(r"note: twsmf\.dat: missing: a run creates it(, as \w+'s "
                                         r"file)?", line) for line in findings(result)),
                        findings(result))

    def test_the_files_that_look_like_databases(self):
        self.lay_game()
        self.put({"allmessages": database([b"a long name"]),
                  "OTHER.DAT": database([b"another"] * 3),
                  "GAME.BIN": bytes(range(256)) * 2,
                  "SHORT.TXT": b"fewer than 160 bytes",
                  "messages.txt": "".join("line %d: ünd so weiter\n" % k
                                          for k in range(20)).encode(),
                  "FIXED.TXT": b"".join((b"Line %d" % k).ljust(158) + b"\r\n" for k in range(3)),
                  "BOX.TXT": b"\xc9\xcd\xcd\xbb\r\n" * 40 + b"\x1a"})
        result = self.check()
        lines = findings(result)
        self.assertEqual(result.returncode, 0, lines)
        databases = [line for line in lines if re.match(r"\w+: database ", line)]
        self.assertEqual(databases, [
            "ok: database MSGS.DAT: 25 messages (I:MSGS.DAT)",
            "ok: database OTHER.DAT: 3 messages (I:OTHER.DAT)",
            "note: database allmessages: 1 message, but oskiver reads the name 'allmessages' as "
            "'ALLMESSA.GES': give the database a DOS name: at most 8 characters, a dot, at most 3"])
        self.assertIn("note: messages.txt: a text of lines, not a database: a run given it "
                      "would post it 160 bytes at a time, line ends and all; build a database of "
                      "its lines with: oskiver-db build messages.txt MSGS1.DAT", lines)
        # Lines of 160 bytes post one line a message: a database of sorts.
        self.assertIn("note: FIXED.TXT: a text of lines of 160 bytes each, its line end last: a "
                      "run given it would post one line a message, and each post ends in that "
                      "line end; to drop them, build a database of its lines with: oskiver-db "
                      "build FIXED.TXT MSGS1.DAT", lines)
        self.assertIn("note: BOX.TXT: a text of lines, not a database: a run given it would post "
                      "it 160 bytes at a time, line ends and all; build a database of its lines "
                      "with: oskiver-db build --code-page 437 BOX.TXT MSGS1.DAT", lines)
        self.assertEqual(lines[-1], "a run here would post, with I: naming one of the databases above")

    def test_each_problem_is_named_and_a_run_fails_as_told(self):
        def remove(name):
            return lambda: os.remove(self.path(name))

        def replace_with_directory(name):
            return lambda: (os.remove(self.path(name)), os.mkdir(self.path(name)))

        def write(name, data):
            return lambda: self.write(name, data)

        def sparse(name, size):
            def make():
                with open(self.path(name), "wb") as f:
                    f.truncate(size)
            return make

        endless = bytes(252) + (b"\x01X".ljust(126, b"\0")) * 259 + b"\x01X".ljust(42, b"\0")
        cases = [
            # what, the change to a good game, check's arguments, the problem, a run's exit code
            # (None: the run's failure is not compared here)
            ("no twdata.dat", remove("twdata.dat"), (),
             'twdata.dat: missing: a run fails with 2 "File not found"; a run reads it from the '
             "directory it starts in: start runs in the game's directory, where TradeWars 2002 "
             "keeps twdata.dat", 2),
            ("twdata.dat a directory", replace_with_directory("twdata.dat"), (),
             'twdata.dat: a directory: a run fails with 75 "Path/File access error"', 75),
            ("a player list without end", write("twdata.dat", endless), (),
             "twdata.dat: players 2 to 260 all have names and the list does not end: a run fails "
             'with 63 "Bad record number"', 63),
            ("a missing database", None, ("--database", "NOPE.DAT"),
             'database I:NOPE.DAT: missing: a run fails with 2 "File not found"; name a database '
             "that is there after I: (oskiver-db check without --database lists those of the game "
             "directory)", 2),
            ("an empty database", write("EMPTY.DAT", b""), ("--database", "EMPTY.DAT"),
             'database I:EMPTY.DAT: no whole message: a run fails with 100 "Disk read error"', 100),
            ("a database of 159 bytes", write("PART.DAT", b"x" * 159), ("--database", "PART.DAT"),
             'database I:PART.DAT: no whole message: a run fails with 100 "Disk read error"', 100),
            ("a wildcard in the name", None, ("--database", "M*.DAT"),
             'database I:M*.DAT: a run fails with 64 "Bad file name"', 64),
            ("a directory on the path missing", None, ("--database", "NODIR\\MSGS.DAT"),
             'database I:NODIR\\MSGS.DAT: a run fails with 76 "Path not found"', 76),
            ("a device for a database", None, ("--database", "SCRN:"),
             'database I:SCRN:: names a device, not a file: a run fails with 5 '
             '"Illegal function call"', 5),
            ("a database of too many messages", sparse("HUGE.DAT", 32767 * WIDTH),
             ("--database", "HUGE.DAT"),
             'database I:HUGE.DAT: 32767 messages: a run fails with 63 "Bad record number"', 63),
            ("no database here", remove("MSGS.DAT"), (),
             "no file here looks like a message database (whole 160-byte messages of text); name "
             "yours with --database", None),
            ("twsmf.dat a directory", replace_with_directory("twsmf.dat"), (),
             'twsmf.dat: a directory: a run fails with 75 "Path/File access error"', 75),
            ("twsmf.dat full", sparse("twsmf.dat", 32767 * RECORD), (),
             'twsmf.dat: 32767 posts: a run fails with 63 "Bad record number"', 63),
        ]
        if HOST != "wine":
            # A Windows directory holds no two names that differ only in
            # letter case, and Windows has drive letters.
            cases += [
                ("twdata.dat in two spellings", write("TWDATA.DAT", twdata(players(3))), (),
                 "twdata.dat: 2 names that differ only in letter case (TWDATA.DAT, twdata.dat): a "
                 "run takes twdata.dat; keep one", 0),
                ("twsmf.dat in two spellings", write("TwSmF.DaT", b""), (),
                 "twsmf.dat: 2 names that differ only in letter case (TwSmF.DaT, twsmf.dat): a run "
                 "takes twsmf.dat; keep one", 0),
                ("a drive letter", None, ("--database", "D:MSGS.DAT"),
                 'database I:D:MSGS.DAT: a run fails with 68 "Device unavailable"', 68),
            ]
        for what, change, args, problem, run_code in cases:
            with self.subTest(what):
                self.reset()
                self.lay_game()
                if change:
                    change()
                before = self.snapshot()
                result = self.check(*args)
                self.assertProblem(result, problem)
                self.assertEqual(self.snapshot(), before)
                if run_code is not None:
                    database_name = args[1] if args else "MSGS.DAT"
                    run = self.run_oskiver("F:-4", "I:" + database_name)
                    self.assertEqual(run.returncode, run_code, run.stdout[-200:])

    def test_each_note_is_named_and_a_run_posts_as_told(self):
        texts = [b"Message number %d" % k for k in range(1, 26)]
        held = []

        def hold_flock():
            # A BSD lock, as flock(1) takes one, kept over the check and the run.
            holder = open(self.path("twsmf.dat"), "rb")
            fcntl.flock(holder, fcntl.LOCK_EX)
            held.append(holder)

        def write(name, data):
            return lambda: self.write(name, data)

        cases = [
            # what, the change to a good game, check's arguments, the note, the run's
            # arguments, what the run's post holds (sender, text or None)
            ("a sender the game has no player for", None, ("--sender", "99"),
             "sender F:99: twdata.dat names no player 99 (it names players 2 to 10): a run "
             "posts the message as from 99 all the same", ("F:99", "I:MSGS.DAT"), (99, texts)),
            ("a sender of four characters", None, ("--sender", "F:1234"),
             "sender F:1234 (a run reads it as 123): twdata.dat names no player 123 (it names "
             "players 2 to 10): a run posts the message as from 123 all the same",
             ("F:1234", "I:MSGS.DAT"), (123, texts)),
            ("a database name the DOS name rule cuts", None, ("--database", "MSGS.DATA"),
             "database I:MSGS.DATA: a run cuts the name to a DOS name (at most 8 characters, a "
             "dot, at most 3) and reads MSGS.DAT", ("F:-4", "I:MSGS.DATA"), (None, texts)),
        ]
        if HOST != "wine":
            # Windows has no BSD locks and no table of them.
            cases.append(
                ("a BSD lock held on twsmf.dat", hold_flock, (),
                 "twsmf.dat: a BSD lock (flock) is held on it right now (an exclusive one, by "
                 "process %d): a run locks with POSIX record locks (fcntl, open file description "
                 "locks), which on a disk of this machine do not meet flock's: a run posts all "
                 "the same, and that lock keeps no run out" % os.getpid(),
                 ("F:-4", "I:MSGS.DAT"), (None, texts)))
        for what, change, args, note, run_args, (sender, posted) in cases:
            with self.subTest(what):
                self.reset()
                self.lay_game()
                if change:
                    change()
                try:
                    result = self.check(*args)
                    lines = findings(result)
                    self.assertEqual(result.returncode, 0, lines)
                    self.assertIn("note: " + note, lines)
                    self.assertEqual(lines[-1], "a run here would post: oskiver %s %s"
                                     % (run_args[0] if "--sender" in args else "F:-4",
                                        run_args[1]), lines)
                    run = self.run_oskiver(*run_args)
                finally:
                    while held:
                        held.pop().close()
                self.assertEqual(run.returncode, 0, run.stdout[-200:])
                post = self.records()[-1]
                if sender is not None:
                    self.assertEqual(post["sender"], sender)
                self.assertIn(post["text"].rstrip(b" "), [t.rstrip(b" ") for t in posted])

    def test_a_text_of_lines_named_as_the_database(self):
        """Whatever its code page, a text of lines is a problem when its line
        ends fall inside the records a run posts, and a note when it is made
        of lines of 160 bytes, line end last; the build command the check
        gives builds it, one message a line."""
        def fixed(lines, width=WIDTH):
            return b"".join(line.ljust(width - 2) + b"\r\n" for line in lines)

        box = [b"\xc9" + b"\xcd" * 40 + b"\xbb", b"\xba Welcome, trader, to the far side \xba",
               b"\xc8" + b"\xcd" * 40 + b"\xbc", b"Trade well.", b"Fly safe.", b"Sector 9."]
        utf8 = ["a line of the text, number %d \u00fcber" % k for k in range(1, 11)]
        short = [b"Message %d of the old board" % k for k in range(1, 13)]
        cases = [
            # what, the text, the messages a build makes of it, the options it needs, a problem
            ("UTF-8 lines", "".join(t + "\n" for t in utf8).encode(),
             [t.encode("cp437") for t in utf8], "", True),
            ("a code page 437 text with its end mark", b"".join(b + b"\r\n" for b in box) + b"\x1a",
             box, "--code-page 437 ", True),
            ("an ASCII text ending in byte 26", b"".join(t + b"\r\n" for t in short) + b"\x1a",
             short, "--code-page 437 ", True),
            ("an ASCII text with one CD CD line",
             b"".join(t + b"\r\n" for t in short[:6] + [b"\xcd\xcd"] + short[6:]),
             short[:6] + [b"\xcd\xcd"] + short[6:], "--code-page 437 ", True),
            ("raw bytes 18 and 19", b"".join(t + b"\r\n" for t in short + [b"up \x12 \x13 up"]),
             short + [b"up \x12 \x13 up"], "--code-page 437 ", True),
            ("lines of 160 bytes, CR LF last", fixed(short), short, "", False),
            ("lines of 160 bytes and the end mark", fixed(short) + b"\x1a", short,
             "--code-page 437 ", False),
        ]
        for what, text, messages, options, problem in cases:
            with self.subTest(what):
                self.reset()
                self.lay_game()
                self.write("OLD.TXT", text)
                result = self.check("--database", "OLD.TXT")
                lines = findings(result)
                build = "oskiver-db build %sOLD.TXT MSGS1.DAT" % options
                if problem:
                    self.assertProblem(result, "database I:OLD.TXT: a text of lines, not a "
                                       "database: its line ends fall inside the 160-byte records "
                                       "a run posts, so a run posts pieces of it, line ends and "
                                       "all; build a database of its lines with: " + build)
                else:
                    self.assertEqual(result.returncode, 0, lines)
                    self.assertIn("note: database I:OLD.TXT: a text of lines of 160 bytes each, "
                                  "its line end last: a run posts one line a message, and each "
                                  "post ends in that line end; to drop them, build a database of "
                                  "its lines with: " + build, lines)
                    self.assertEqual(lines[-1], "a run here would post: oskiver F:-4 I:OLD.TXT")
                # A run posts a 160-byte piece of the text, as the check says.
                run = self.run_oskiver("F:-4", "I:OLD.TXT")
                self.assertEqual(run.returncode, 0, run.stdout[-200:])
                pieces = [text[k:k + WIDTH] for k in range(0, len(text) - WIDTH + 1, WIDTH)]
                self.assertIn(self.records()[-1]["text"], pieces)
                # The command given builds a database of its lines.
                built = self.run_db(*shlex.split(build)[1:])
                self.assertEqual(built.returncode, 0, built.stderr)
                self.assertEqual(self.read("MSGS1.DAT"),
                                 b"".join(m.ljust(WIDTH) for m in messages))
                again = self.check("--database", "MSGS1.DAT")
                self.assertEqual(again.returncode, 0, findings(again))
                self.assertIn("ok: database I:MSGS1.DAT: %d messages" % len(messages),
                              findings(again))

    def test_the_dos_name_cut_and_the_long_name_beside_it(self):
        cut = ("database I:MSGS.DATA: a run cuts the name to a DOS name (at most 8 characters, a "
               "dot, at most 3) and reads MSGS.DAT")
        beside = ", not msgs.data beside it: give that file a DOS name and name it so"
        self.lay_game()
        self.write("msgs.data", database([b"the long-named one"]))
        result = self.check("--database", "MSGS.DATA")
        self.assertEqual(result.returncode, 0, findings(result))
        self.assertIn("note: " + cut + beside, findings(result))
        # Only the long name: the run fails, and the check says why.
        os.remove(self.path("MSGS.DAT"))
        result = self.check("--database", "MSGS.DATA")
        self.assertProblem(result, 'database I:MSGS.DATA: missing: a run fails with 2 "File not '
                           'found"; name a database that is there after I: (oskiver-db check '
                           'without --database lists those of the game directory)')
        self.assertIn("note: " + cut + beside, findings(result))
        self.assertEqual(self.run_oskiver("F:-4", "I:MSGS.DATA").returncode, 2)

    def test_a_sender_as_a_run_reads_it(self):
        self.lay_game()
        cases = [("F:5", "ok: sender F:5: player 5, Player05", 0),
                 ("2.5", "ok: sender F:2.5 (a run reads it as 2.5 and makes it 2): player 2, "
                  "Player02", 0),
                 ("-4", "ok: sender F:-4: a random sender: a run picks it from 0 to 9, 0 and 1 "
                  "among them, for whom twdata.dat names no player", 0),
                 ("%", 'problem: sender F:%: a run fails with 13 "Type mismatch"', 13),
                 ("4E4", 'problem: sender F:4E4: a run reads it as 40000: a run fails with 6 '
                  '"Overflow"', 6)]
        for sender, line, run_code in cases:
            with self.subTest(sender):
                result = self.check("--sender", sender)
                self.assertIn(line, findings(result))
                self.assertEqual(result.returncode, 1 if line.startswith("problem") else 0)
                run = self.run_oskiver("F:" + sender.removeprefix("F:"), "I:MSGS.DAT")
                self.assertEqual(run.returncode, run_code, run.stdout[-200:])

    def test_a_lock_held_right_now(self):
        self.lay_game()
        for kind, words in ((fcntl.LOCK_SH, "a shared"), (fcntl.LOCK_EX, "an exclusive")):
            with self.subTest(words):
                if kind == fcntl.LOCK_SH:
                    # test_windows_files holds one through a Windows program.
                    self.skip_on_host(("wine",), "Wine's lock on a file open for reading does "
                                      "not meet a Linux process's shared lock")
                with open(self.path("twsmf.dat"), "r+b") as held:
                    fcntl.lockf(held, kind)
                    result = self.check()
                self.assertProblem(result, "twsmf.dat: locked right now by another program (%s "
                                   "lock): a run waits up to 5 seconds for it, then fails with "
                                   '70 "Permission denied"' % words)
        # A reader of the player file does not hold a run up; a writer does.
        with open(self.path("twdata.dat"), "rb") as reader:
            fcntl.lockf(reader, fcntl.LOCK_SH)
            self.assertEqual(self.check().returncode, 0)
        with open(self.path("twdata.dat"), "r+b") as writer:
            fcntl.lockf(writer, fcntl.LOCK_EX)
            result = self.check()
        self.assertProblem(result, "twdata.dat: locked right now by another program (an "
                           "exclusive lock): a run waits up to 5 seconds for it, then fails "
                           'with 70 "Permission denied"')

    def test_it_writes_nothing_and_takes_no_lock(self):
        self.skip_on_host(("wine", "qemu"), "strace of the program itself")
        strace = self.require("strace", "strace")
        self.lay_game()
        # Each case: check's arguments, its exit code, a call the trace must hold.
        cases = [((), 0, "twsmf.dat"), (("--database", "MSGS.DAT"), 0, "MSGS.DAT")]
        if os.geteuid() == 0:
            # As root in a directory of another user, which the check acts as.
            cases.append((("--database", "NOPE.DAT"), 1, "setresuid(%d" % NOBODY))
        log = tempfile.mktemp(prefix="oskiver-check-", suffix=".trace")
        self.addCleanup(lambda: os.path.exists(log) and os.remove(log))
        for args, code, seen in cases:
            with self.subTest(args=args):
                if seen.startswith("setresuid"):
                    os.chown(self.dir, NOBODY, NOBODY)
                before = self.snapshot()
                # A sanitizer build's leak check cannot run under a tracer.
                result = self.check(*args, prefix=(strace, "-f", "-qq", "-E",
                                                   "ASAN_OPTIONS=detect_leaks=0", "-o", log))
                self.assertEqual(result.returncode, code, result.stdout)
                with open(log) as f:
                    calls = f.read().splitlines()
                self.assertTrue(any(seen in call for call in calls), seen)
                opens = [c for c in calls if re.search(r"\b(open|openat|openat2)\(", c)]
                for call in opens:
                    self.assertNotRegex(call, r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND", call)
                for call in calls:
                    name = re.match(r"\d+\s+(\w+)\(", call)
                    if name:
                        self.assertNotIn(name.group(1), CHANGING_CALLS, call)
                        if name.group(1) == "fcntl":
                            self.assertFalse(any(c + "," in call for c in LOCK_COMMANDS), call)
                self.assertEqual(self.snapshot(), before)

    def test_help_and_usage(self):
        helped = self.run_db("check", "--help")
        self.assertEqual(helped.returncode, 0)
        self.assertTrue(helped.stdout.startswith(
            b"usage: oskiver-db check [--database NAME] [--sender N] [--shared] [DIRECTORY]\n"))
        self.assertEqual(self.run_db("check", "a", "b").returncode, 2)
        self.assertEqual(self.run_db("check", "--database").returncode, 2)
        missing = self.check(self.path("nowhere"))
        self.assertEqual(missing.returncode, 1)
        self.assertEqual(findings(missing)[-1], "a run here would not post: 1 problem above")
        self.assertTrue(findings(missing)[0].startswith("problem: cannot enter "))


class FileSystem(DbTest):
    """check names a FUSE or network file system of the game's directory in
    notes, and one of the machine's own not at all: a real bindfs mount (FUSE)
    of a tmpfs, the same bound again elsewhere, and the tmpfs itself, each in a
    mount namespace of its own; a directory whose mount the host does not list
    is a note that says so."""

    PROCEDURE = ("note: to see whether the locks hold between machines: run oskiver-db lock in "
                 "this directory on one machine and meanwhile oskiver-db check in it on another: "
                 "it must say that twsmf.dat is \"locked right now\"; where it says \"no lock "
                 "held\", runs on the two machines can lose posts")

    def test_a_fuse_mount_is_named_and_a_run_would_still_post(self):
        self.skip_on_host(("wine",), "Linux mounts: Wine's server opens files outside the "
                          "test's mount namespace")
        bindfs = self.require("bindfs", "bindfs")
        if not os.path.exists("/dev/fuse"):
            self.fail("/dev/fuse is missing: bindfs needs the kernel's FUSE device "
                      "(modprobe fuse, or a container given /dev/fuse)")
        if not os.access("/dev/fuse", os.R_OK | os.W_OK):
            self.skip_forbidden("/dev/fuse is open to root alone here, and these tests run as "
                                "user %d" % os.geteuid())
        files = {"twdata.dat": twdata(players(10)),
                 "MSGS.DAT": database([b"Message number %d" % k for k in range(1, 26)]),
                 "twsmf.dat": bytes(2 * RECORD)}
        view = self.path("view")
        binary = os.path.abspath(DB_BINARY)
        mount = 'mkdir -p "$VIEW" && "$BINDFS" %s "$DISK" "$VIEW" && cd "$VIEW"'
        cases = [("", "", []),
                 (mount % "", "cd / && umount \"$VIEW\"",
                  ["note: the directory is on a FUSE file system (fuse, %s on %s): whether its "
                   "locks hold between its mounts and machines, and whether it gives a run the "
                   "size of twsmf.dat of right now, is its own"]),
                 # A second mount of the same device, listed after the
                 # directory's own (as /run/netns is of the root's): not the
                 # one the directory is on, also where statx gives no mount
                 # number (qemu-user).
                 ('mkdir -p "$VIEW" "$ALSO" && "$BINDFS" "$DISK" "$VIEW" && '
                  'mount --bind "$VIEW" "$ALSO" && cd "$VIEW"',
                  'cd / && umount "$ALSO" && umount "$VIEW"',
                  ["note: the directory is on a FUSE file system (fuse, %s on %s): whether its "
                   "locks hold between its mounts and machines, and whether it gives a run the "
                   "size of twsmf.dat of right now, is its own"]),
                 (mount % "-o subtype=bindfs", "cd / && umount \"$VIEW\"",
                  ["note: the directory is on bindfs (fuse.bindfs, %s on %s): bindfs keeps its "
                   "locks to each mount: runs through two mounts, or on two machines, can write "
                   "their posts over each other's, and nothing through one mount can tell"]),
                 ]
        for prepare, after, notes in cases:
            with self.subTest(notes=notes[:1]):
                env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C",
                       "VIEW": view, "ALSO": self.path("also"), "BINDFS": bindfs}
                code, stdout, _, _ = scratch_disk.run_on_scratch_disk(
                    self, files, "size=1m", prepare, command(binary, "check"), env,
                    after_run=after)
                lines = stdout.decode().splitlines()
                self.assertEqual(code, 0, lines)
                self.assertEqual(lines[-1], "a run here would post: oskiver F:-4 I:MSGS.DAT")
                shown = [line for line in lines if line.startswith("note: ")
                         and ("the directory is on" in line or "locks hold between" in line)]
                expected = [note % (self.path("disk"), view) for note in notes]
                self.assertEqual(shown, expected + [self.PROCEDURE] if notes else [])

    def test_a_directory_on_no_mount_the_host_lists_is_a_note(self):
        # The scratch disk detached from the tree with the run's shell still
        # in it: the directory's mount is in no table of mounts, as a chroot's
        # root that is no mount of its own is not.
        self.skip_on_host(("wine",), "Linux mounts: Wine's server opens files outside the "
                          "test's mount namespace")
        files = {"twdata.dat": twdata(players(10)),
                 "MSGS.DAT": database([b"Message number %d" % k for k in range(1, 26)])}
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C"}
        code, stdout, _, _ = scratch_disk.run_on_scratch_disk(
            self, files, "size=1m", 'umount -l "$DISK"', command(os.path.abspath(DB_BINARY), "check"),
            env)
        lines = stdout.decode().splitlines()
        self.assertEqual(code, 0, lines)
        self.assertEqual(lines[-1], "a run here would post: oskiver F:-4 I:MSGS.DAT")
        told = [line for line in lines if "file system" in line or "locks hold" in line]
        self.assertEqual(told, [
            "note: cannot tell which file system the directory is on (the host lists no mount "
            "that holds it, as in a chroot or a container whose root is no mount of its own): "
            "whether its locks hold between machines is not looked at; where runs on several "
            "machines share it, run oskiver-db lock in this directory on one machine and "
            "meanwhile oskiver-db check in it on another: it must say that twsmf.dat is "
            "\"locked right now\""])


class DiskRoom(DbTest):
    """check tells where the disk has no room for the next post, as a run meets
    it: on a small tmpfs, filled, in a mount namespace of its own, the check
    and then runs one after the other until one fails."""

    def test_room_for_the_next_post_as_runs_find_it(self):
        self.skip_on_host(("wine",), "Linux mounts: Wine's server opens files outside the "
                          "test's mount namespace")
        page = os.sysconf("SC_PAGE_SIZE")  # tmpfs hands out whole pages
        game = {"twdata.dat": twdata(players(10)),
                "MSGS.DAT": database([b"Message number %d" % k for k in range(1, 26)])}
        fill = "dd if=/dev/zero of=FILLER bs=4096 2>/dev/null || true"
        room = page - 2 * RECORD
        full = 'a run fails with 61 "Disk full"'
        cases = [
            # what, twsmf.dat, mount options, preparation, check's line, the exit codes of
            # runs one after the other
            ("the post fits in the file's last block", bytes(2 * RECORD), "size=64k", fill,
             "note: twsmf.dat: the disk has 0 bytes free for root (0), but the next post fits in "
             "the block of %d bytes the file ends in: a run posts, and %d more after it, "
             "before one fails with 61 \"Disk full\"" % (page, room // RECORD - 1),
             [0] * (room // RECORD) + [61]),
            ("the post needs a new block", bytes(page // RECORD * RECORD), "size=64k", fill,
             "problem: twsmf.dat: the disk is full (0 bytes free for root (0), and the next post "
             "takes 1 new block of %d bytes): %s" % (page, full), [61]),
            ("a new twsmf.dat on a full disk", None, "size=64k", fill,
             "problem: twsmf.dat: missing, and the disk is full (0 bytes free for root (0), and a "
             "post takes 1 new block of %d bytes): a run creates it empty, then fails with 61 "
             "\"Disk full\"" % page, [61]),
            ("no inode for a new twsmf.dat", None, "size=64k,nr_inodes=%d" % (len(game) + 1), "",
             "problem: twsmf.dat: missing, and the disk has room for no new file (no free "
             'inode): a run fails with 67 "Too many files"', [67]),
            ("room to spare", bytes(page // RECORD * RECORD), "size=64k", "", None, [0]),
        ]
        binary = os.path.abspath(DB_BINARY)
        # The run as the tests run it: through the emulator for another CPU.
        run = " ".join(shlex.quote(word) for word in command(os.path.abspath(BINARY)))
        runs = ('for i in $(seq 1 %d); do ' + run.replace("%", "%%") +
                ' F:-4 I:MSGS.DAT </dev/null >/dev/null 2>&1; echo $? >>"$OUT/runs"; done')
        for what, twsmf, options, prepare, line, codes in cases:
            with self.subTest(what):
                files = dict(game, **({"twsmf.dat": twsmf} if twsmf is not None else {}))
                env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C"}
                code, stdout, _, _ = scratch_disk.run_on_scratch_disk(
                    self, files, options + ",mode=755", prepare, command(binary, "check"), env,
                    after_run=runs % len(codes))
                lines = stdout.decode().splitlines()
                if line is None:
                    # No finding of the room, and none of the disk's (the
                    # directory's own path holds the word "disk").
                    self.assertFalse([l for l in lines if "the disk" in l or "bytes free" in l],
                                     lines)
                else:
                    self.assertIn(line, lines)
                self.assertEqual(code, 1 if line and line.startswith("problem") else 0, lines)
                with open(self.path("out", "runs")) as f:
                    self.assertEqual([int(c) for c in f.read().split()], codes)


class Users(DbTest):
    """Who owns the directory and who runs the check: a run by root acts as
    the directory's owner, and so do the looking commands."""

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "POSIX users: Windows files have no owner a run acts as")
        if os.geteuid() != 0:
            self.skip_forbidden("changing a directory's owner needs root")
        self.prefix = self.as_nobody(reachable_copy(DB_BINARY))
        Check.lay_game(self)
        os.chown(self.dir, NOBODY, NOBODY)
        for name in ("twdata.dat", "MSGS.DAT"):
            os.chown(self.path(name), NOBODY, NOBODY)

    check = Check.check
    assertProblem = Check.assertProblem

    def test_root_acts_as_the_owner_and_finds_its_old_twsmf_dat(self):
        # twsmf.dat as a root run before this release left it: root's, 0644.
        result = self.check()
        lines = findings(result)
        # Users by name and number where first named.
        self.assertIn("note: the directory belongs to nobody (65534): a run by root acts as nobody (its "
                      "user, group and groups), and so does this check", lines)
        self.assertProblem(result, "twsmf.dat: nobody (65534) cannot write it (it belongs to root (0), "
                           'not to nobody (65534)): a run fails with 75 "Path/File access error"; give it back '
                           "with: chown nobody twsmf.dat")
        os.chown(self.path("twsmf.dat"), NOBODY, NOBODY)
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("ok: twsmf.dat: nobody (65534) can write it", findings(result))

    def test_root_reads_nothing_the_owner_cannot(self):
        secret_dir = tempfile.mkdtemp(prefix="oskiver-secret-")
        self.addCleanup(shutil.rmtree, secret_dir, ignore_errors=True)
        os.chmod(secret_dir, 0o755)
        secret = os.path.join(secret_dir, "secret")
        with open(secret, "wb") as f:
            f.write(twdata([b"root's own"]) + database([b"root's secret"]))
        os.chmod(secret, 0o600)
        for name in ("twdata.dat", "MSGS.DAT"):
            os.remove(self.path(name))
            os.symlink(secret, self.path(name))
        os.chown(self.path("twsmf.dat"), NOBODY, NOBODY)

        result = self.check("--database", "MSGS.DAT")
        self.assertProblem(result, "twdata.dat: cannot be read (Permission denied): a run fails "
                           'with 75 "Path/File access error"')
        self.assertIn("problem: database I:MSGS.DAT: cannot be read (Permission denied): a run "
                      'fails with 75 "Path/File access error"', findings(result))
        for args in (("players",), ("players", self.path("twdata.dat")), ("export", "MSGS.DAT"),
                     ("export", self.path("MSGS.DAT"))):
            with self.subTest(args=args):
                looked = self.run_db(*args)
                self.assertEqual(looked.returncode, 1)
                self.assertEqual(looked.stdout, b"")
                self.assertIn(b"Permission denied", looked.stderr)

    def test_a_user_who_does_not_own_the_directory(self):
        os.chown(self.dir, 0, 0)
        os.chmod(self.path("twsmf.dat"), 0o664)
        result = self.check(prefix=self.prefix)
        lines = findings(result)
        self.assertIn("note: the directory belongs to root (0), not to nobody (65534), who runs this check: a "
                      "run by nobody works with nobody's rights, and a twsmf.dat it creates is "
                      "nobody's; a run by root acts as root", lines)
        self.assertProblem(result, 'twsmf.dat: nobody (65534) cannot write it: a run fails with 75 '
                           '"Path/File access error"')
        self.assertIn("note: twsmf.dat: root (0), the directory's owner, can write it", lines)
        run = self.run_oskiver("F:-4", "I:MSGS.DAT", prefix=self.prefix)
        self.assertEqual(run.returncode, 75)

    def test_a_directory_of_a_user_the_user_database_does_not_know(self):
        uid = unknown_user()
        os.chown(self.dir, uid, -1)
        unlisted = ("the directory belongs to user %d, who has no entry in the user database: "
                    "a run by root is refused (70) until the directory has a known owner "
                    "(chown USER .)" % uid)
        # Root's check is refused as root's runs are, before it looks at a file.
        self.assertProblem(self.check(), unlisted)
        self.assertEqual(len(findings(self.check())), 3)
        # Another user's check, whose runs work with its own rights, says so
        # too, and counts the owner as able to write nothing.
        os.chmod(self.path("twsmf.dat"), 0o666)
        lines = findings(self.check(prefix=self.prefix))
        self.assertIn("note: the directory belongs to user %d, not to nobody (65534), who runs this check: a "
                      "run by nobody works with nobody's rights, and a twsmf.dat it creates is "
                      "nobody's" % uid, lines)
        self.assertIn("note: " + unlisted, lines)
        # A directory of another user is one others can write: nobody's run
        # writes only a twsmf.dat of its own there, and says so as a run does.
        self.assertTrue(any(line.startswith("note: others can write the directory (it belongs "
                                            "to user %d)" % uid) for line in lines), lines)
        self.assertProblem(self.check(prefix=self.prefix),
                           'twsmf.dat: it belongs to root (0), and others can write the directory: '
                           'nobody (65534) does not write it: a run fails with 75 "Path/File access '
                           'error"; give it to nobody (65534) with: chown nobody twsmf.dat')
        run = self.run_oskiver("F:-4", "I:MSGS.DAT", prefix=self.prefix)
        self.assertEqual(run.returncode, 75)


if __name__ == "__main__":
    unittest.main()

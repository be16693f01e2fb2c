"""oskiver-db log: a real run's output piped into it in a temporary game
directory comes out unchanged byte for byte, as it comes, and then one dated
line tells what the run did: the post with the players' names from
twdata.dat and the message's text from the database the run named, or the
failure with its number and report, or the refused command line, or an
output that tells none of them.  It exits with the run's code as the output
tells it.  Run by root, it reads the game's files as the directory's owner."""
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import (BINARY, HOST, NOBODY, RECORD, RUNNER, command, database, players,
                     report_line, twdata)
from test_db import DB_BINARY, DbTest
import scratch_disk

# At 09:30 of 7 March a run of F:-4 in a game of ten players posts message 8
# from player 6 to player 4.
CLOCK = "2026-03-07 09:30:00"
STAMP = "2026-03-07 09:30:00"
# The line end of the dated line: the host's, as in a log file of its own.
LINE_END = "\r\n" if HOST == "wine" else "\n"
MESSAGES = [b"Message number %d" % k for k in range(1, 26)]
# Player 4's name holds a code page 437 letter, player 6's a control code:
# the line shows them as UTF-8 glyphs.
NAMES = players(10)
NAMES[2] = b"Caf\x82"
NAMES[4] = b"Hal\x1b"
POSTED = ("%s posted message 8 to 4 (Caf\u00e9) from 6 (Hal\u2190): Message number 8%s"
          % (STAMP, LINE_END)).encode()


def failed_line(number, message, output, file, fix=None):
    """The line for a run that failed on file with the report that ends
    output, and check's fix where it has one."""
    report = output.rstrip(b"\r\n").rsplit(b"\r\n", 1)[-1].decode("latin-1")
    return ('%s failed with %d "%s" on %s: %s%s%s'
            % (STAMP, number, message, file, report, "; " + fix if fix else "",
               LINE_END)).encode()


def check_fix(game, problem, *args):
    """The fix that oskiver-db check ARGS gives in game after its problem
    that starts with `problem`: the words after the run's failure."""
    result = subprocess.run(command(os.path.abspath(DB_BINARY), "check", *args), cwd=game,
                            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C"},
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=60)
    for line in result.stdout.decode("utf-8").splitlines():
        found = re.fullmatch(r'problem: %s.*?a run fails with \d+ "[^"]*"; (.+)' % re.escape(problem),
                             line)
        if found:
            return found.group(1)
    raise AssertionError("check gives no fix after %r: %r" % (problem, result.stdout))


class LogTest(DbTest):
    """The game's files, and a real run piped into log."""

    def lay_game(self, root=None, names=NAMES):
        self.put({"twdata.dat": twdata(names), "MSGS.DAT": database(MESSAGES)}, root=root)

    def preload(self):
        """The LD_PRELOAD that freezes both programs' clock at CLOCK."""
        library = self.frozen_clock()
        first = os.environ.get("OSKIVER_PRELOAD_FIRST")
        return first + " " + library if first else library

    def environment(self):
        """The programs' environment: the clock frozen at CLOCK for those
        that LD_PRELOAD is given."""
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LANG": "C",
                "FAKETIME": CLOCK, "FAKETIME_NO_CACHE": "1", "DONT_FAKE_MONOTONIC": "1"}

    def pipe_script(self, run_args, log_args=()):
        """A bash script that runs `oskiver RUN_ARGS | tee | oskiver-db log
        LOG_ARGS` through real pipes, both programs with the frozen clock;
        the tee keeps the run's output, and the script the run's exit code,
        in a directory outside the game directory.  It exits with log's
        code.  Gives the script and that directory."""
        keep = tempfile.mkdtemp(prefix="oskiver-log-")
        self.addCleanup(shutil.rmtree, keep, True)
        run = command(os.path.abspath(BINARY), *run_args)
        log = command(os.path.abspath(DB_BINARY), "log", *log_args)
        preload = "LD_PRELOAD=" + shlex.quote(self.preload())
        script = ("%s %s | tee %s | %s %s\n"
                  'set -- "${PIPESTATUS[@]}"\n'
                  "echo $1 >%s\n"
                  "exit $3\n" % (preload, shlex.join(run), shlex.quote(os.path.join(keep, "run")),
                                 preload, shlex.join(log),
                                 shlex.quote(os.path.join(keep, "code"))))
        return script, keep

    def kept_run(self, keep):
        """The run's exit code and output that a pipe script kept."""
        with open(os.path.join(keep, "run"), "rb") as f:
            run_output = f.read()
        with open(os.path.join(keep, "code")) as f:
            return int(f.read()), run_output

    def pipeline(self, run_args, log_args=(), cwd=None):
        """Runs a pipe script (pipe_script) in cwd (the game directory);
        gives the run's exit code and output, and log's result."""
        script, keep = self.pipe_script(run_args, log_args)
        result = subprocess.run([self.require("bash", "bash"), "-c", script], cwd=cwd or self.dir,
                                env=self.environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return (*self.kept_run(keep), result)

    def assertLogged(self, run_code, run_output, result, exit_code, line):
        """The run's output passed on unchanged, then line; both the run and
        log exit with exit_code."""
        self.assertEqual(run_code, exit_code, run_output)
        self.assertEqual(result.returncode, exit_code, result.stderr)
        self.assertEqual(result.stdout, run_output + line)
        self.assertEqual(result.stderr, b"")


class Log(LogTest):

    def test_a_post_is_passed_on_then_logged_with_names_and_text(self):
        self.lay_game()
        run_code, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"))
        self.assertTrue(run_output.endswith(b"\r\nDone!\r\n"), run_output)
        self.assertLogged(run_code, run_output, result, 0, POSTED)
        # No code of the names reaches the terminal.
        self.assertPlainOutput(result.stdout[len(run_output):-len(LINE_END)])

        # From elsewhere, the game directory named: the database's name the
        # run read (here in another letter case) is found there as a run
        # finds it, and so is twdata.dat.
        os.mkdir(self.path("game"))
        self.lay_game(root=self.path("game"))
        run_code, run_output, result = self.pipeline(("F:-4", "I:msgs.dat"), ("game",),
                                                     cwd=self.dir)
        self.assertLogged(run_code, run_output, result, 0, POSTED)

    def test_a_post_whose_names_or_text_cannot_be_had_says_why(self):
        self.lay_game()
        other = tempfile.mkdtemp(prefix="oskiver-elsewhere-")
        self.addCleanup(shutil.rmtree, other, True)
        # Logged in a directory without the game's files: the post is told
        # by its numbers, and why names and text are missing.
        run_code, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"), (other,))
        self.assertLogged(run_code, run_output, result, 0, (
            "%s posted message 8 to 4 from 6 (no names: no twdata.dat in the current directory "
            "(in any letter case)); text unknown: no MSGS.DAT in the game directory (in any "
            "letter case)%s" % (STAMP, LINE_END)).encode())

    def test_a_missing_file_is_named_with_checks_fix(self):
        cases = [
            # what, the game's files, the run's database, the file named, check's problem
            ("no twdata.dat", {"MSGS.DAT": database(MESSAGES)}, "MSGS.DAT", "twdata.dat",
             "twdata.dat: missing: "),
            # twdata.dat is there: the file not found is the database.
            ("a mistyped database", {"twdata.dat": twdata(NAMES), "MSGS.DAT": database(MESSAGES)},
             "NOPE.DAT", "NOPE.DAT", "database I:NOPE.DAT: missing: "),
        ]
        for what, files, name, file, problem in cases:
            with self.subTest(what):
                for entry in os.listdir(self.dir):
                    os.remove(self.path(entry))
                self.put(files)
                run_code, run_output, result = self.pipeline(("F:-4", "I:" + name))
                self.assertRegex(run_output.decode("latin-1"), report_line("File not found") + r"\Z")
                fix = check_fix(self.dir, problem, "--database", name)
                self.assertLogged(run_code, run_output, result, 2,
                                  failed_line(2, "File not found", run_output, file, fix))

    def test_a_locked_message_file_is_logged_as_the_runs_failure(self):
        self.lay_game()
        self.write("twsmf.dat", b"")
        lock = subprocess.Popen(command(os.path.abspath(DB_BINARY), "lock", "--seconds", "120"),
                                cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(lock.kill)
        self.addCleanup(lock.stdout.close)
        self.addCleanup(lock.stderr.close)
        self.assertIn(b"locked as a run locks it", lock.stdout.readline())
        # The run waits its 5 seconds for the lock, then gives up.
        run_code, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"))
        lock.send_signal(signal.SIGTERM)
        lock.wait(timeout=30)
        self.assertRegex(run_output.decode("latin-1"), report_line("Permission denied") + r"\Z")
        self.assertLogged(run_code, run_output, result, 70,
                          failed_line(70, "Permission denied", run_output, "twsmf.dat"))
        self.assertEqual(self.read("twsmf.dat"), b"")

    def test_a_full_disk_is_logged_as_disk_full(self):
        self.skip_on_host(("wine",), "a tmpfs mounted in a mount namespace is not seen by the "
                          "wineserver, which runs outside it")
        # The run and log on a full tmpfs of their own; the run's output is
        # kept outside it.
        script, keep = self.pipe_script(("F:-4", "I:MSGS.DAT"))
        files = {"twdata.dat": twdata(NAMES), "MSGS.DAT": database(MESSAGES),
                 "twsmf.dat": b"\x44" * (22 * RECORD)}
        fill = "dd if=/dev/zero of=FILLER bs=4096 2>/dev/null || true"
        returncode, stdout, (free_blocks, _), after = scratch_disk.run_on_scratch_disk(
            self, files, "size=64k,mode=755", fill, [self.require("bash", "bash"), "-c", script],
            self.environment())
        self.assertEqual(free_blocks, 0, "the filler did not fill the disk")
        run_code, run_output = self.kept_run(keep)
        self.assertRegex(run_output.decode("latin-1"), report_line("Disk full") + r"\Z")
        self.assertEqual(run_code, 61)
        self.assertEqual(returncode, 61)
        self.assertEqual(stdout, run_output + failed_line(61, "Disk full", run_output, "twsmf.dat"))
        after.pop("FILLER")
        self.assertEqual(after, files)

    def test_a_refused_command_line_is_logged_with_exit_code_2(self):
        self.lay_game()
        run_code, run_output, result = self.pipeline(("F:-4",))
        self.assertIn(b"Invalid Command Line!", run_output)
        self.assertLogged(run_code, run_output, result, 2, (
            "%s refused its command line, which names no database after I:%s"
            % (STAMP, LINE_END)).encode())
        self.assertFalse(os.path.exists(self.path("twsmf.dat")))

    def test_an_output_cut_short_or_empty_tells_no_end_and_exits_1(self):
        self.lay_game()
        run_code, run_output, _ = self.pipeline(("F:-4", "I:MSGS.DAT"))
        self.assertEqual(run_code, 0)
        environment = dict(self.environment(), LD_PRELOAD=self.preload())
        cut = run_output[:run_output.index(b"Sending Message From")]
        cases = [("cut off before its end", cut,
                  "ended without a post or a failure report (a run stopped before its end?)"),
                 ("cut inside Done!", run_output[:-3],
                  "ended without a post or a failure report (a run stopped before its end?)"),
                 ("empty", b"", "ended without any output (a run that did not start, or was "
                                "stopped at once?)")]
        for what, output, told in cases:
            with self.subTest(what):
                result = subprocess.run(command(os.path.abspath(DB_BINARY), "log"), cwd=self.dir,
                                        env=environment, input=output, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout,
                                 output + ("%s %s%s" % (STAMP, told, LINE_END)).encode())
                self.assertEqual(result.stderr, b"")

    def test_the_output_is_passed_on_as_it_comes(self):
        # A part of a line reaches the standard output while the input is
        # still open; the dated line comes only at its end.
        log = subprocess.Popen(command(os.path.abspath(DB_BINARY), "log"), cwd=self.dir,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        self.addCleanup(log.kill)
        part = b"-4\r\nMSGS.DAT\r\nOskiver v1"
        log.stdin.write(part)
        log.stdin.flush()
        passed = b""
        while len(passed) < len(part):
            ready, _, _ = select.select([log.stdout], [], [], 30)
            self.assertTrue(ready, "nothing passed on within 30 seconds: %r" % passed)
            piece = os.read(log.stdout.fileno(), 65536)
            self.assertNotEqual(piece, b"", "log ended before its input did")
            passed += piece
        self.assertEqual(passed, part)
        self.assertIsNone(log.poll())
        rest, errors = log.communicate(timeout=60)
        self.assertEqual(log.returncode, 1, errors)
        self.assertRegex(rest.decode(), r"\A\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ended without a post "
                                        r"or a failure report .*" + LINE_END + r"\Z")


class LogAsRoot(LogTest):
    """Run by root, log reads the game's files as the directory's owner."""

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "POSIX users: Windows files have no owner a run acts as")
        if os.geteuid() != 0:
            self.skip_forbidden("only root acts as a directory's owner, and these tests run "
                                "as user %d" % os.geteuid())

    def test_root_reads_the_players_as_the_directory_owner(self):
        self.lay_game()
        # The same game files in two directories, twdata.dat root's own and
        # readable by root alone: in root's directory log reads it, in user
        # 65534's it reads as that user, who may not.
        for owner, line in ((0, POSTED), (NOBODY, (
                "%s posted message 8 to 4 from 6 (no names: cannot open twdata.dat: Permission "
                "denied): Message number 8%s" % (STAMP, LINE_END)).encode())):
            with self.subTest(owner=owner):
                game = tempfile.mkdtemp(prefix="oskiver-owned-")
                self.addCleanup(shutil.rmtree, game, True)
                os.chmod(game, 0o755)
                self.lay_game(root=game)
                os.chmod(os.path.join(game, "twdata.dat"), 0o600)
                os.chown(game, owner, owner)
                run_code, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"), (game,))
                self.assertLogged(run_code, run_output, result, 0, line)


    def test_a_message_file_the_owner_may_not_write_is_logged_with_checks_fix(self):
        # Left by root in user 65534's directory: a run by root acts as that
        # user, who may only read it, and so does log.
        game = tempfile.mkdtemp(prefix="oskiver-owned-")
        self.addCleanup(shutil.rmtree, game, True)
        os.chmod(game, 0o755)
        self.lay_game(root=game)
        with open(os.path.join(game, "twsmf.dat"), "wb"):
            pass
        os.chmod(os.path.join(game, "twsmf.dat"), 0o644)
        os.chown(game, NOBODY, NOBODY)
        fix = check_fix(game, "twsmf.dat: ", "--database", "MSGS.DAT")
        self.assertEqual(fix, "give it back with: chown nobody twsmf.dat")
        run_code, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"), cwd=game)
        self.assertLogged(run_code, run_output, result, 75,
                          failed_line(75, "Path/File access error", run_output, "twsmf.dat", fix))


# The crontab line the package ships, with the programs' directory to fill in.
CRONTAB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "packaging",
                       "cron", "crontab.in")


class LogTo(LogTest):
    """log --to FILE: the run's output and the dated line appended to FILE,
    which log opens itself; where it cannot, both go to the standard output
    and the exit code is 1."""

    def test_appends_the_output_and_the_line_creating_the_file_when_missing(self):
        self.lay_game()
        run_code, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"),
                                                     ("--to", "oskiver.log"))
        self.assertEqual((run_code, result.returncode, result.stdout, result.stderr),
                         (0, 0, b"", b""))
        self.assertEqual(self.read("oskiver.log"), run_output + POSTED)
        # The next run's is appended after it.
        _, second_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"), ("--to=oskiver.log",))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(self.read("oskiver.log"), run_output + POSTED + second_output + POSTED)

        # FILE is named from the game directory log is given, as the game's
        # files are.
        os.mkdir(self.path("game"))
        self.lay_game(root=self.path("game"))
        _, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"),
                                              ("--to", "game.log", "game"))
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
        self.assertEqual(self.read("game/game.log"), run_output + POSTED)
        self.assertFalse(os.path.exists(self.path("game.log")))

    def assertToStandardOutput(self, run_output, result, told):
        """Nothing for FILE: the run's output and the dated line on the
        standard output, why on the standard error, exit code 1."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, run_output + POSTED)
        self.assertRegex(result.stderr.decode(), r"\Aoskiver-db: %s.*; the run's output and the "
                         r"dated line go to the standard output instead\n\Z" % told)

    def test_a_file_that_cannot_be_opened_leaves_both_on_the_standard_output(self):
        self.lay_game()
        os.mkdir(self.path("a directory"))
        cases = [("a directory", "a directory is not a regular file"),
                 ("missing/oskiver.log", "cannot open missing/oskiver.log: ")]
        for name, told in cases:
            with self.subTest(name):
                before = self.snapshot()
                run_code, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"),
                                                             ("--to", name))
                self.assertEqual(run_code, 0)
                self.assertToStandardOutput(run_output, result, told)
                after = self.snapshot()
                after.pop("twsmf.dat")
                before.pop("twsmf.dat", None)
                self.assertEqual(after, before)

    def test_a_file_the_acting_user_cannot_write_leaves_both_on_the_standard_output(self):
        self.skip_on_host(("wine",), "POSIX modes: a Windows file's access list is another "
                          "matter")
        self.lay_game()
        self.write("oskiver.log", b"kept\n")
        if os.geteuid() == 0:
            # Root acts as the directory's owner, who may not write root's
            # 0644 log: log writes it as that user, not as root.
            self.as_nobody()
            self.other_user = False
            os.chown(self.dir, NOBODY, NOBODY)
        else:
            os.chmod(self.path("oskiver.log"), 0o444)
        run_code, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"),
                                                     ("--to", "oskiver.log"))
        self.assertEqual(run_code, 0)
        self.assertToStandardOutput(run_output, result,
                                    "cannot open oskiver.log: Permission denied")
        self.assertEqual(self.read("oskiver.log"), b"kept\n")
        if os.geteuid() == 0:
            # A missing one is made by that user.
            _, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"), ("--to", "new.log"))
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
            self.assertEqual(self.read("new.log"), run_output + POSTED)
            self.assertEqual(os.stat(self.path("new.log")).st_uid, NOBODY)

    def test_a_write_that_finds_no_room_leaves_both_on_the_standard_output(self):
        self.skip_on_host(("wine",), "a tmpfs mounted in a mount namespace is not seen by the "
                          "wineserver, which runs outside it")
        # The game on the disk of the tests, the log on a full tmpfs of its
        # own (the test's directory), with a whole page of it taken already.
        game = tempfile.mkdtemp(prefix="oskiver-game-")
        self.addCleanup(shutil.rmtree, game, True)
        self.lay_game(root=game)
        kept = b"k" * 4095 + b"\n"
        script, keep = self.pipe_script(("F:-4", "I:MSGS.DAT"),
                                        ("--to", self.path("disk", "oskiver.log"), game))
        fill = "dd if=/dev/zero of=FILLER bs=4096 2>/dev/null || true"
        returncode, stdout, (free_blocks, _), after = scratch_disk.run_on_scratch_disk(
            self, {"oskiver.log": kept}, "size=64k,mode=755", fill,
            [self.require("bash", "bash"), "-c", "cd %s && %s" % (shlex.quote(game), script)],
            self.environment())
        self.assertEqual(free_blocks, 0, "the filler did not fill the disk")
        run_code, run_output = self.kept_run(keep)
        self.assertEqual((run_code, returncode), (0, 1))
        self.assertEqual(stdout, run_output + POSTED)
        after.pop("FILLER")
        self.assertEqual(after, {"oskiver.log": kept})


class LogToAsRoot(LogTest):
    """Root's log --to in a directory others can write, where another user
    has put a link in the log's place."""

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "POSIX users: Windows files have no owner a run acts as")
        if os.geteuid() != 0:
            self.skip_forbidden("the other user's link is planted through setpriv, which only "
                                "root can start as another user; these tests run as user %d"
                                % os.geteuid())
        self.nobody = self.as_nobody()
        self.other_user = False
        # The game directory root's, sticky and open to every user to write,
        # as /tmp is; the file the link leads to root's own, outside it.
        os.chmod(self.dir, 0o1777)
        self.lay_game()
        self.outside = tempfile.mkdtemp(prefix="oskiver-outside-")
        self.addCleanup(shutil.rmtree, self.outside, True)
        self.secret = os.path.join(self.outside, "secret")
        with open(self.secret, "wb") as f:
            f.write(b"root's own\n")
        os.chmod(self.secret, 0o600)

    def plant(self, name):
        """The other user puts a link to root's file under name."""
        planted = subprocess.run([*self.nobody, "ln", "-s", self.secret, name], cwd=self.dir,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(planted.returncode, 0, planted.stdout)
        self.assertEqual(os.lstat(self.path(name)).st_uid, NOBODY)

    def assertUntouched(self, name):
        with open(self.secret, "rb") as f:
            self.assertEqual(f.read(), b"root's own\n")
        self.assertEqual(os.readlink(self.path(name)), self.secret)

    def test_a_link_another_user_planted_is_refused(self):
        # Sticky as /tmp, or not: either way the link is not root's, and log
        # does not follow it.  (What the run itself does in the directory
        # that is not sticky is the run's matter: its output is passed on.)
        for mode in (0o1777, 0o777):
            with self.subTest(mode=oct(mode)):
                os.chmod(self.dir, mode)
                self.plant("oskiver.log")
                _, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"),
                                                      ("--to", "oskiver.log"))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertTrue(result.stdout.startswith(run_output), result.stdout)
                self.assertRegex(result.stdout[len(run_output):].decode("utf-8"),
                                 r"\A\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [^\n]*%s\Z" % LINE_END)
                # Where the directory is not sticky, root refuses it before
                # it opens anything, the run included, naming the ways out.
                lines = result.stderr.decode().splitlines()
                own = [line for line in lines if line.startswith("oskiver-db: ")]
                runs = [line for line in lines if not line.startswith("oskiver-db: ")]
                refusal = (r"cannot open oskiver\.log: .*" if mode & 0o1000 else
                           r"root does not write oskiver\.log: .*chmod \+t .*")
                self.assertEqual(len(own), 1, lines)
                self.assertRegex(own[0], r"\Aoskiver-db: " + refusal + r"; the run's output "
                                 r"and the dated line go to the standard output instead\Z")
                if mode & 0o1000:
                    self.assertEqual(runs, [])
                else:
                    self.assertEqual(len(runs), 1, lines)
                    self.assertIn("root does not run there", runs[0])
                self.assertUntouched("oskiver.log")
                os.remove(self.path("oskiver.log"))

    def test_the_refusal_names_the_links_user_by_name_and_number(self):
        self.plant("oskiver.log")
        run_code, _, result = self.pipeline(("F:-4", "I:MSGS.DAT"), ("--to", "oskiver.log"))
        self.assertEqual((run_code, result.returncode), (0, 1), result.stderr)
        self.assertIn(b"oskiver-db: cannot open oskiver.log: oskiver.log is a link of nobody "
                      b"(%d) in a directory others can write" % NOBODY, result.stderr)
        self.assertUntouched("oskiver.log")

    def test_the_shipped_crontab_line_writes_nothing_through_the_link(self):
        with open(CRONTAB) as f:
            line = [entry for entry in f.read().splitlines()
                    if entry and not entry.startswith("#")]
        self.assertEqual(len(line), 1, line)
        # The command after the five fields of the time, which root's shell
        # runs: no redirection of its own opens a file.
        job = line[0].split(" ", 5)[5]
        self.assertIsNone(re.search(r">(?!&)", job), job)
        self.assertIn("| @BINDIR@/oskiver-db log --to oskiver.log ||", job)
        # The programs where the line looks for them, each with the frozen
        # clock; the game directory this one; no wait before the run.
        bindir = tempfile.mkdtemp(prefix="oskiver-bin-")
        self.addCleanup(shutil.rmtree, bindir, True)
        for name, binary in (("oskiver", BINARY), ("oskiver-db", DB_BINARY)):
            wrapper = os.path.join(bindir, name)
            with open(wrapper, "w") as f:
                f.write("#!/bin/sh\nLD_PRELOAD=%s exec %s \"$@\"\n"
                        % (shlex.quote(self.preload()),
                           shlex.join([*RUNNER, os.path.abspath(binary)])))
            os.chmod(wrapper, 0o755)
        job = job.replace("@BINDIR@", bindir).replace("/bbs/tw2002", self.dir)
        self.plant("oskiver.log")
        result = subprocess.run(["/bin/sh", "-c", "sleep() { :; }\n" + job], cwd="/",
                                env=self.environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        # What cron mails: the run's output and the dated line, log's reason,
        # and the line's own words for the exit code 1.
        self.assertEqual(result.returncode, 0, result.stderr)
        output = result.stdout.decode("latin-1")
        self.assertIn("Done!\r\n" + POSTED.decode("latin-1"), output)
        self.assertTrue(output.endswith("oskiver in %s: exit code 1 (see oskiver.log there)\n"
                                        % self.dir), output)
        self.assertIn(b"oskiver-db: cannot open oskiver.log: ", result.stderr)
        self.assertUntouched("oskiver.log")
        self.assertEqual(len(self.records()), 1)


if __name__ == "__main__":
    unittest.main()

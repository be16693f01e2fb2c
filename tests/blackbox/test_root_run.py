"""Runs by root in a game directory that the board's own user owns, as root's
cron makes them: the run takes that user's rights before it opens any file,
so nothing that user could have put in the directory (a link to a file of the
system's, a device, a FIFO) makes root read, write or open what the user
could not.  Also: only disk files are ever opened, whoever runs, and a
standard output that takes no bytes never keeps twsmf.dat locked."""
import fcntl
import os
import re
import shutil
import socket
import stat
import subprocess
import tempfile
import time
import unittest

from harness import (BINARY, DB_BINARY, HOST, NOBODY, RECORD, GameTest, command, database,
                     players, read_to_end, reachable_copy, report_line, snapshot, twdata,
                     unknown_user)

MESSAGES = [b"Message number %d" % k for k in range(1, 26)]
TWO_RECORDS = b"\x11" * RECORD + b"\x22" * RECORD
ARGS = ("F:-4", "I:MSGS.DAT")

# What the output ends with before the report, for a failure at each file.
BEFORE_PLAYERS = re.escape(
    "If you find this program useful, please make a donation to the author\r\n\r\n"
    "Opening Twdata.dat for # of players in game.....\r\n")
AT_PLAYERS = re.escape("Opening Twdata.dat for # of players in game.....\r\n")
AT_MESSAGE_FILE = r"Opening MSGS\.DAT for Oskiver # \d+ \r\n"
AT_WRITE = re.escape("Opening Twsmf.dat to stick in Message...\r\n")
ACCESS_ERROR = (75, "Path/File access error")
# The leak check of a sanitizer build cannot work under strace's ptrace.
TRACED = {"ASAN_OPTIONS": "detect_leaks=0"}
FROZEN = "2026-03-07 12:00:00"
# The environment of a run traced by strace: the leak check of a sanitizer
# build cannot work in a traced process and would end the run with a failure
# of its own; the memory checks stay on.
TRACED = {"ASAN_OPTIONS": "detect_leaks=0"}


def owners(root):
    """The owner of every entry below root, by relative path."""
    seen = {}
    for top, directories, files in os.walk(root):
        for name in directories + files:
            path = os.path.join(top, name)
            seen[os.path.relpath(path, root)] = os.lstat(path).st_uid
    return seen


class OwnedGame(GameTest):
    """A game directory of user 65534 (standing in for the board's user),
    with the game's files that user planted, run by root."""

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "Windows has no owner whose rights a run takes; the "
                          "Windows host keeps its identity")
        if os.geteuid() != 0:
            self.skip_forbidden("only root's runs take the directory owner's rights, and "
                                "these tests run as user %d" % os.geteuid())
        # Files outside the game directory that only root may change.
        self.outside = tempfile.mkdtemp(prefix="oskiver-outside-")
        self.addCleanup(shutil.rmtree, self.outside, True)
        os.chmod(self.outside, 0o755)
        with open(os.path.join(self.outside, "passwd"), "wb") as f:
            f.write(b"root:x:0:0:root:/root:/bin/sh\n" * 10)
        os.chmod(os.path.join(self.outside, "passwd"), 0o644)
        with open(os.path.join(self.outside, "secret"), "wb") as f:
            f.write(b"the root-only secret ".ljust(320, b"."))
        os.chmod(os.path.join(self.outside, "secret"), 0o600)

    def own(self):
        """Gives the game directory and everything in it to user 65534."""
        for top, directories, files in os.walk(self.dir):
            for name in directories + files:
                os.lchown(os.path.join(top, name), NOBODY, NOBODY)
        os.chown(self.dir, NOBODY, NOBODY)

    def plant(self, files, links=None):
        """The game's files and links, all of them user 65534's."""
        self.put(files)
        for name, target in (links or {}).items():
            os.symlink(target, self.path(name))
        self.own()

    def game_files(self, twsmf=TWO_RECORDS):
        files = {"twdata.dat": twdata(players(10)), "MSGS.DAT": database(MESSAGES)}
        if twsmf is not None:
            files["twsmf.dat"] = twsmf
        return files

    def assertFailure(self, result, failure, before):
        number, message = failure
        self.assertEqual(result.returncode, number, result.stdout)
        self.assertRegex(result.stdout.decode("latin-1"), before + report_line(message) + r"\Z")

    def assertNoRootFile(self):
        """Nothing in the game directory belongs to root."""
        self.assertEqual({name: uid for name, uid in owners(self.dir).items() if uid == 0}, {})

    def test_planted_links_reach_only_what_the_owner_may(self):
        outside = os.path.join(self.outside, "")
        cases = [
            # twsmf.dat a link to a file of root's that everyone may read:
            # the owner may not write it, so the record is not written there.
            ("twsmf.dat", outside + "passwd", ACCESS_ERROR, AT_WRITE),
            # The database a link to a file only root may read.
            ("MSGS.DAT", outside + "secret", ACCESS_ERROR, AT_PLAYERS),
            # The kernel's windows: never opened for records.
            ("MSGS.DAT", "/proc/self/environ", ACCESS_ERROR, AT_PLAYERS),
            ("twsmf.dat", "/proc/sys/kernel/domainname", ACCESS_ERROR, AT_MESSAGE_FILE),
            ("twsmf.dat", "/dev/ptmx", ACCESS_ERROR, AT_MESSAGE_FILE),
        ]
        # Each run has a host name space of its own, so that a run that wrote
        # the domain name after all would change that one only; the name it
        # leaves there is kept for the check.
        unshare = self.require("unshare", "util-linux")
        kept = tempfile.mkdtemp(prefix="oskiver-uts-")
        self.addCleanup(shutil.rmtree, kept, True)
        left = os.path.join(kept, "domainname")
        keep = (unshare, "--uts", "sh", "-c",
                '"$@"; code=$?; cat /proc/sys/kernel/domainname >"$0"; exit $code', left)
        if subprocess.run([*keep, "true"]).returncode != 0:
            self.skip_forbidden("unshare --uts: this machine allows no host name space")
        with open("/proc/sys/kernel/domainname", "rb") as f:
            domainname = f.read()
        for name, target, failure, before_report in cases:
            with self.subTest(name=name, target=target):
                self.reset()
                files = self.game_files()
                del files[name]
                self.plant(files, {name: target})
                game_before, outside_before = self.snapshot(), snapshot(self.outside)
                result = self.run_oskiver(*ARGS, prefix=keep)
                self.assertFailure(result, failure, before_report)
                self.assertEqual(self.snapshot(), game_before)
                with open(left, "rb") as f:
                    self.assertEqual(f.read(), domainname)
                os.remove(left)
                self.assertEqual(snapshot(self.outside), outside_before)
                self.assertNoRootFile()

    def test_a_new_message_file_is_the_owners_and_the_owner_posts_after_root(self):
        self.plant(self.game_files(twsmf=None))
        result = self.run_oskiver(*ARGS)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(os.stat(self.path("twsmf.dat")).st_uid, NOBODY)
        self.assertNoRootFile()
        # The board's user, and the game with it, can still write the file.
        result = self.run_oskiver(*ARGS, prefix=self.as_nobody(self.dir))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(len(self.records()), 2)

    def test_a_message_file_that_root_left_is_refused_until_given_back(self):
        # An earlier root run (before runs took the owner's rights) left
        # twsmf.dat as root's own file, which the owner may only read.
        self.plant(self.game_files())
        os.chown(self.path("twsmf.dat"), 0, 0)
        before = self.snapshot()
        result = self.run_oskiver(*ARGS)
        self.assertFailure(result, ACCESS_ERROR, AT_WRITE)
        self.assertEqual(self.snapshot(), before)
        # Given back to the owner, as the manual says, it takes posts again.
        os.chown(self.path("twsmf.dat"), NOBODY, NOBODY)
        result = self.run_oskiver(*ARGS)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.read("twsmf.dat")[:2 * RECORD], TWO_RECORDS)
        self.assertEqual(len(self.records()), 3)

    def test_a_sysops_link_to_a_shared_directory_still_posts(self):
        shared = tempfile.mkdtemp(prefix="oskiver-shared-")
        self.addCleanup(shutil.rmtree, shared, True)
        with open(os.path.join(shared, "twsmf.dat"), "wb") as f:
            f.write(TWO_RECORDS)
        os.chown(os.path.join(shared, "twsmf.dat"), NOBODY, NOBODY)
        os.chown(shared, NOBODY, NOBODY)
        os.chmod(shared, 0o755)
        self.plant(self.game_files(twsmf=None), {"twsmf.dat": os.path.join(shared, "twsmf.dat")})
        result = self.run_oskiver(*ARGS)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(os.path.islink(self.path("twsmf.dat")))
        with open(os.path.join(shared, "twsmf.dat"), "rb") as f:
            posted = f.read()
        self.assertEqual(len(posted), 3 * RECORD)
        self.assertEqual(posted[:2 * RECORD], TWO_RECORDS)

    def test_a_directory_of_roots_own_is_run_as_root(self):
        # Root's own files, which only root may read and write: the run keeps
        # its rights, and a new twsmf.dat is root's.
        self.put(self.game_files(twsmf=None))
        for name in ("twdata.dat", "MSGS.DAT"):
            os.chmod(self.path(name), 0o600)
        result = self.run_oskiver(*ARGS)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(os.stat(self.path("twsmf.dat")).st_uid, 0)
        self.assertEqual(len(self.records()), 1)

    def test_help_and_version_answer_where_root_does_not_run(self):
        # A directory everyone may write and that is not sticky: root's run
        # is refused there, but --help and --version open nothing in it.
        self.put(self.game_files())
        os.chmod(self.dir, 0o777)
        before = self.snapshot()
        refused = self.run_oskiver(*ARGS)
        self.assertEqual(refused.returncode, 70, refused.stdout)
        self.assertIn(b"root does not run there", refused.stderr)
        for word, start in (("--help", b"usage: oskiver F:SENDER I:DATABASE\n"),
                            ("--version", b"oskiver ")):
            with self.subTest(word=word):
                result = self.run_oskiver(word)
                self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
                self.assertTrue(result.stdout.startswith(start), result.stdout)
        self.assertEqual(self.snapshot(), before)

    def test_a_switch_that_fails_opens_nothing(self):
        self.skip_on_host(("qemu",), "strace cannot inject into a program under qemu-user")
        strace = self.require("strace", "strace")
        trace = os.path.join(self.outside, "trace")
        for call in ("setgroups", "setresgid", "setresuid", "getresuid", "getresgid", "getgroups",
                     "capget"):
            with self.subTest(call=call):
                self.reset()
                self.plant(self.game_files(twsmf=None))
                before = self.snapshot()
                result = self.run_oskiver(*ARGS, env=TRACED, prefix=(
                    strace, "-f", "-qq", "-o", trace, "-e", "trace=%s,open,openat" % call,
                    "-e", "inject=%s:error=EPERM" % call))
                self.assertEqual(result.returncode, 70, result.stdout)
                self.assertRegex(result.stdout.decode("latin-1"),
                                 r"\A" + report_line("Permission denied") + r"\Z")
                self.assertEqual(self.snapshot(), before)
                with open(trace) as f:
                    opened = [line for line in f if re.search(
                        r"open(at)?\(.*(twdata|MSGS|twsmf)", line, re.I)]
                self.assertEqual(opened, [])

    def run_db(self, *args, prefix=()):
        return subprocess.run([*prefix, *command(os.path.abspath(DB_BINARY), *args)],
                              cwd=self.dir, env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                                 "LANG": "C", "TZ": "UTC"},
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=20)

    def test_capabilities_root_starts_with_are_given_up_or_named(self):
        setpriv = self.require("setpriv", "util-linux")
        # Root started with an inheritable capability (an older container
        # runtime starts every process so), or an ambient one too: the switch
        # gives them up, and the run posts as the owner.
        for options in (("--inh-caps", "+chown"),
                        ("--inh-caps", "+chown", "--ambient-caps", "+chown")):
            with self.subTest(options=options):
                if subprocess.run([setpriv, *options, "true"]).returncode != 0:
                    self.skip_forbidden("setpriv %s: the machine grants no such set"
                                        % " ".join(options))
                self.reset()
                self.plant(self.game_files(twsmf=None))
                result = self.run_oskiver(*ARGS, prefix=(setpriv, *options))
                self.assertEqual(result.returncode, 0, (result.stdout, result.stderr))
                self.assertEqual(len(self.records()), 1)
                self.assertNoRootFile()
                check = self.run_db("check", prefix=(setpriv, *options))
                self.assertEqual(check.returncode, 0, check.stdout)
                self.assertRegex(check.stdout.decode(), r"\na run here would post: ")
        # Root whose capabilities survive a change of user ids (the
        # no_setuid_fixup security bit, which an exec keeps): the switch leaves
        # them, and every program refuses to go on, naming the one left.
        keep = (setpriv, "--securebits", "+no_setuid_fixup")
        if subprocess.run([*keep, "true"]).returncode != 0:
            self.skip_forbidden("setpriv --securebits +no_setuid_fixup: the machine refuses it")
        self.reset()
        self.plant(self.game_files())
        before = self.snapshot()
        left = "the capability cap_chown (effective, permitted) held"
        result = self.run_oskiver(*ARGS, prefix=keep)
        self.assertFailure(result, (70, "Permission denied"), r"\A")
        self.assertEqual(result.stderr.decode(),
                         "oskiver: the switch to user %d, the directory's owner, leaves %s: a run "
                         "by root goes on with none\n" % (NOBODY, left))
        check = self.run_db("check", prefix=keep)
        self.assertEqual(check.returncode, 1)
        self.assertRegex(check.stdout.decode(), r"\nproblem: cannot act as nobody \(%d\): the switch "
                         r"leaves %s: a run by root fails before it opens a file\n" % (NOBODY, re.escape(left)))
        listed = self.run_db("list", "MSGS.DAT", prefix=keep)
        self.assertEqual(listed.returncode, 1)
        self.assertEqual(listed.stdout, b"")
        self.assertEqual(listed.stderr.decode(),
                         "oskiver-db: cannot take the identity of nobody (%d), who owns the directory "
                         "of MSGS.DAT, to use the file as that user: the switch leaves %s\n"
                         % (NOBODY, left))
        self.assertEqual(self.snapshot(), before)

    def test_an_owner_the_user_database_does_not_know_is_refused(self):
        # "chown 4242 ." by root: the directory keeps root's group, and there
        # is no group of the owner's to take.  Every program run by root
        # refuses it before it changes its identity or opens a file, and
        # says why; --version and --help, which open nothing and act as
        # nobody, answer there as anywhere.
        self.skip_on_host(("qemu",), "strace cannot follow a program under qemu-user")
        strace = self.require("strace", "strace")
        uid = unknown_user()
        files = self.game_files()
        files["messages.txt"] = b"one message\n"
        self.put(files)
        os.chown(self.dir, uid, -1)
        self.assertEqual(os.stat(self.dir).st_gid, 0)
        owner = "user %d, who has no entry in the user database: root cannot act as that user " \
                "to use the file" % uid
        # Each case: the program and its arguments, the exit code, the whole
        # standard output (a pattern) and standard error.
        cases = [
            ((BINARY, "--version"), 0, r"\Aoskiver \d+\.\d+\.\d+\n\Z", ""),
            ((BINARY, "--help"), 0, r"\Ausage: oskiver F:SENDER I:DATABASE\n", ""),
            ((BINARY, "F:1", "I:MSGS.DAT"), 70, r"\A" + report_line("Permission denied") + r"\Z",
             "oskiver: the directory's owner, user %d, has no entry in the user database: a run "
             "by root cannot act as that user\n" % uid),
            ((DB_BINARY, "check"), 1,
             r"\Aok: directory .*\nproblem: the directory belongs to user %d, who has no entry "
             r"in the user database: a run by root is refused \(70\) until the directory has a "
             r"known owner \(chown USER \.\)\na run here would not post: 1 problem above\n\Z" % uid,
             ""),
            ((DB_BINARY, "players"), 1, r"\A\Z",
             "oskiver-db: the directory of twdata.dat belongs to %s\n" % owner),
            ((DB_BINARY, "posts"), 1, r"\A\Z",
             "oskiver-db: the directory of twsmf.dat belongs to %s\n" % owner),
            ((DB_BINARY, "export", "MSGS.DAT"), 1, r"\A\Z",
             "oskiver-db: the directory of MSGS.DAT belongs to %s\n" % owner),
            ((DB_BINARY, "build", "messages.txt", "MSGS.DAT"), 1, r"\A\Z",
             "oskiver-db: the directory of MSGS.DAT belongs to %s; MSGS.DAT not written\n"
             % owner),
        ]
        trace = os.path.join(self.outside, "trace")
        before, owned_before = self.snapshot(), owners(self.dir)
        for program, code, output, errors in cases:
            with self.subTest(program=os.path.basename(program[0]), args=program[1:]):
                result = subprocess.run(
                    [strace, "-f", "-qq", "-o", trace, "-E", "ASAN_OPTIONS=detect_leaks=0",
                     "-e", "trace=setgroups,setresgid,setresuid,setuid,open,openat",
                     *command(os.path.abspath(program[0]), *program[1:])],
                    cwd=self.dir, env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                       "LANG": "C", "TZ": "UTC"},
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    timeout=20)
                self.assertEqual(result.returncode, code, result)
                self.assertRegex(result.stdout.decode("latin-1"), output)
                self.assertEqual(result.stderr.decode("latin-1"), errors)
                with open(trace) as f:
                    calls = f.read().splitlines()
                self.assertEqual([c for c in calls if re.search(r"\bset(groups|res[ug]id|uid)\(",
                                                                c)], [])
                self.assertEqual([c for c in calls if re.search(
                    r"open(at)?\(.*(twdata|MSGS|twsmf|messages)", c, re.I)], [])
                self.assertEqual(self.snapshot(), before)
                self.assertEqual(owners(self.dir), owned_before)
                self.assertEqual(os.stat(self.dir).st_uid, uid)


class SpecialFiles(GameTest):
    """A FIFO, a socket, a directory, a character device or a file of the
    kernel's own in the place of any of the three files is refused without
    being opened: the open of some devices acts on them, a FIFO would block."""

    def special(self, name, kind):
        path = self.path(name)
        if kind == "fifo":
            os.mkfifo(path)
        elif kind == "socket":
            listener = socket.socket(socket.AF_UNIX)
            self.addCleanup(listener.close)
            listener.bind(path)
        elif kind == "directory":
            os.mkdir(path)
        elif kind == "character device":
            os.symlink("/dev/null", path)
        elif kind == "procfs file":
            # The run's own name, for the file it would write: harmless even
            # if it were written.
            os.symlink("/proc/self/status" if name != "twsmf.dat" else "/proc/self/comm", path)
        elif kind == "sysfs file":
            if not os.path.exists("/sys/kernel/uevent_seqnum"):
                self.skip_forbidden("this machine has no sysfs mounted at /sys")
            os.symlink("/sys/kernel/uevent_seqnum", path)

    def test_each_file_refuses_what_is_not_a_disk_file(self):
        self.skip_on_host(("wine",), "POSIX FIFOs, sockets and devices; the Windows host's own "
                          "refusals are in test_windows_files")
        self.skip_on_host(("qemu",), "strace cannot follow the opens of a program under "
                          "qemu-user by name")
        strace = self.require("strace", "strace")
        trace = tempfile.mktemp(prefix="oskiver-trace-")
        self.addCleanup(lambda: os.path.exists(trace) and os.remove(trace))
        before_report = {"twdata.dat": BEFORE_PLAYERS, "MSGS.DAT": AT_PLAYERS,
                         "twsmf.dat": AT_MESSAGE_FILE}
        for name in ("twdata.dat", "MSGS.DAT", "twsmf.dat"):
            for kind in ("fifo", "socket", "directory", "character device", "procfs file",
                         "sysfs file"):
                with self.subTest(name=name, kind=kind):
                    self.reset()
                    files = {"twdata.dat": twdata(players(10)), "MSGS.DAT": database(MESSAGES),
                             "twsmf.dat": TWO_RECORDS}
                    del files[name]
                    self.put(files)
                    self.special(name, kind)
                    result = self.run_oskiver(*ARGS, timeout=20, env=TRACED, prefix=(
                        strace, "-f", "-qq", "-o", trace, "-e", "trace=open,openat"))
                    self.assertEqual(result.returncode, 75, result.stdout)
                    self.assertRegex(result.stdout.decode("latin-1"), before_report[name]
                                     + report_line("Path/File access error") + r"\Z")
                    with open(trace) as f:
                        opens = [line.strip() for line in f
                                 if '"%s"' % name in line and "O_PATH" not in line]
                    self.assertEqual(opens, [], "opened for more than a look")
                    self.assertEqual(self.read("twsmf.dat") if name != "twsmf.dat" else b"",
                                     TWO_RECORDS if name != "twsmf.dat" else b"")


class BlockedOutput(GameTest):
    """A standard output that takes no more bytes (a pipe nobody reads) stops
    the run where it writes; it must not stop it while twsmf.dat is locked."""

    def test_a_full_pipe_never_keeps_the_message_file_locked(self):
        self.game()
        # The bytes a run writes, from a run whose output is read, at the
        # clock the blocked run will have: the same message number, so the
        # same bytes.
        clean = self.run_oskiver(*ARGS, clock=FROZEN)
        self.assertEqual(clean.returncode, 0, clean.stdout)
        os.remove(self.path("twsmf.dat"))

        reader, writer = os.pipe()
        self.addCleanup(lambda: [os.close(fd) for fd in (reader, writer) if _is_open(fd)])
        capacity = fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)
        # A full pipe: the run's first write to it waits for a reader.
        os.write(writer, b"-" * capacity)
        preload = [os.environ.get("OSKIVER_PRELOAD_FIRST"), self.frozen_clock()]
        first = subprocess.Popen(command(os.path.abspath(BINARY), *ARGS), cwd=self.dir,
                                 env={"PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C",
                                      "LD_PRELOAD": " ".join(p for p in preload if p),
                                      "FAKETIME": FROZEN, "FAKETIME_NO_CACHE": "1",
                                      "DONT_FAKE_MONOTONIC": "1"},
                                 stdin=subprocess.DEVNULL, stdout=writer,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: first.poll() is None and first.kill())
        # The first run waits on the pipe; whenever it writes, its post is
        # in the file by then or still to come, never under a lock it holds.
        deadline = time.monotonic() + 20
        while not _blocked_in_write(first.pid) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(_blocked_in_write(first.pid), "the first run never waited on the pipe")
        self.assertIsNone(first.poll(), "the first run did not block on the full pipe")

        # Meanwhile a second run posts at once: nothing holds the lock.
        second = self.run_oskiver(*ARGS, timeout=20)
        self.assertEqual(second.returncode, 0, second.stdout)
        self.assertTrue(second.stdout.endswith(b"Done!\r\n"))
        self.assertIsNone(first.poll())

        # Drained, the first run ends well, its lines whole and in order, and
        # both posts are there.
        os.close(writer)
        drained = read_to_end(reader)
        self.assertEqual(first.wait(timeout=20), 0)
        self.assertEqual(len(self.records()), 2)
        shown = drained[capacity:]
        opened_at = clean.stdout.index(b"Opening Twsmf.dat")
        self.assertEqual(shown[:opened_at], clean.stdout[:opened_at])
        self.assertRegex(shown[opened_at:], rb"\AOpening Twsmf\.dat to stick in Message\.\.\.\r\n"
                         rb"Sending Message To   : [ \d]+\r\nSending Message From : [ \d-]+\r\n"
                         rb"\r\nDone!\r\n\Z")


def _blocked_in_write(pid):
    """True when the process waits in a write (its wait channel names the
    pipe's writer)."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return "pipe_write" in f.read()
    except OSError:
        return False


def _is_open(fd):
    try:
        os.fstat(fd)
        return True
    except OSError:
        return False


def _pipe_fill(fd):
    """The bytes waiting in a pipe (FIONREAD on its write end)."""
    import array
    import termios
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


if __name__ == "__main__":
    unittest.main()

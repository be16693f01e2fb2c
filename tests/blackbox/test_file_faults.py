"""Faults of single system calls in a run, made with strace's fault injection,
and file systems that refuse in ways the host seldom does: each run must end
with the failure its report names and leave the game's files whole."""
import os
import re
import shutil
import subprocess
import tempfile

from harness import (BINARY, DB_BINARY, RECORD, GameTest, command, database, players,
                     reachable_copy, report_line, twdata)

MESSAGES = [b"Message number %d" % k for k in range(1, 26)]
TWO_RECORDS = b"\x11" * RECORD + b"\x22" * RECORD
ARGS = ("F:-4", "I:MSGS.DAT")
NOBODY = 65534

# What the output ends with before the report, for a failure at each file.
AT_PLAYERS = re.escape("Opening Twdata.dat for # of players in game.....\r\n")
AT_MESSAGE_FILE = r"Opening MSGS\.DAT for Oskiver # \d+ \r\n"
AT_WRITE = re.escape("Opening Twsmf.dat to stick in Message...\r\n")


def tool(name, package):
    """The path of a tool the tests need; a missing one fails the test."""
    path = shutil.which(name)
    if path is None:
        raise AssertionError("%s is not installed (apt-get install %s)" % (name, package))
    return path


def under_strace(*options):
    """The start of a command that runs a program under strace.  The leak
    check of a sanitizer build cannot work in a traced process and would end
    it with a failure of its own; the memory checks stay on."""
    asan = ":".join(o for o in (os.environ.get("ASAN_OPTIONS"), "detect_leaks=0") if o)
    return ("env", "ASAN_OPTIONS=" + asan, tool("strace", "strace"), *options)


def injected(*injections, trace=None):
    """The prefix that runs the binary under strace with the faults given as
    "syscall:error=ERRNO:when=N" or "syscall:retval=K"."""
    calls = sorted({i.split(":")[0] for i in injections} | set(trace or ()))
    prefix = list(under_strace("-f", "-qq", "-o", "/dev/null", "-e", "trace=" + ",".join(calls)))
    for injection in injections:
        prefix += ["-e", "inject=" + injection]
    return tuple(prefix)


class FaultTest(GameTest):

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "strace's fault injection picks system calls by name and "
                          "count; under Wine they are Wine's own, in another order and number")

    def game_files(self, twsmf=TWO_RECORDS):
        self.write("twdata.dat", twdata(players(10)))
        self.write("MSGS.DAT", database(MESSAGES))
        if twsmf is not None:
            self.write("twsmf.dat", twsmf)

    def files(self):
        """Every entry of the game directory: its bytes, or "directory"."""
        seen = {}
        for name in sorted(os.listdir(self.dir)):
            path = self.path(name)
            if os.path.isdir(path):
                seen[name] = "directory"
            else:
                with open(path, "rb") as f:
                    seen[name] = f.read()
        return seen

    def traced_calls(self, syscall, db_args=None, preexec=None):
        """The traced lines of syscall in an undisturbed run of the game as it
        stands (of oskiver-db with db_args when given); the game directory is
        put back as it was afterwards."""
        before = self.files()
        log = os.path.join(tempfile.mkdtemp(prefix="oskiver-trace-"), "trace")
        self.addCleanup(shutil.rmtree, os.path.dirname(log), ignore_errors=True)
        strace = under_strace("-qq", "-o", log, "-e", "trace=" + syscall)
        if db_args is None:
            self.run_oskiver(*ARGS, preexec=preexec, prefix=strace)
        else:
            subprocess.run([*strace, *command(DB_BINARY, *db_args)], cwd=self.dir, timeout=20,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name, data in before.items():
            if data != "directory":
                self.write(name, data)
        for name in set(self.files()) - set(before):
            os.remove(self.path(name))
        with open(log) as f:
            return [line for line in f if line.startswith(syscall + "(")]

    def call_number(self, syscall, needle, nth=1, db_args=None, preexec=None):
        """The count, from 1, of the nth call of syscall whose traced line
        holds needle, in an undisturbed run (see traced_calls)."""
        calls = self.traced_calls(syscall, db_args=db_args, preexec=preexec)
        matching = [number for number, line in enumerate(calls, 1) if needle in line]
        self.assertGreaterEqual(len(matching), nth, "%s calls with %r: %r" % (syscall, needle, calls))
        return matching[nth - 1]

    def assertFailure(self, result, number, message, before_report):
        self.assertEqual(result.returncode, number, result.stdout)
        self.assertRegex(result.stdout.decode("latin-1"),
                         before_report + report_line(message) + r"\Z")

    def assertDone(self, result):
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertTrue(result.stdout.endswith(b"\r\nDone!\r\n"), result.stdout)


class ShortWrite(FaultTest):

    def test_a_short_write_is_cut_back_and_a_failed_cut_is_told(self):
        # A file size limit 100 bytes past the two records: the record's
        # write stores 100 bytes for real, which the cut takes back, or,
        # where the cut is refused, stay and the run says so.
        limit = ("prlimit", "--fsize=%d:%d" % (2 * RECORD + 100, 2 * RECORD + 100))
        cases = [((), 61, "Disk full", False),
                 (("ftruncate:error=EIO",), 57, "Device I/O error", True),
                 (("ftruncate:error=EPERM",), 75, "Path/File access error", True)]
        for injections, number, message, stays in cases:
            with self.subTest(injections=injections):
                self.game_files()
                before = self.files()
                result = self.run_oskiver(*ARGS, prefix=limit + (injected(*injections)
                                                                 if injections else ()))
                self.assertFailure(result, number, message, AT_WRITE)
                after = self.files()
                if stays:
                    self.assertEqual(len(after["twsmf.dat"]), 2 * RECORD + 100)
                    self.assertEqual(after["twsmf.dat"][:2 * RECORD], before["twsmf.dat"])
                    after["twsmf.dat"] = before["twsmf.dat"]
                self.assertEqual(after, before)

    SCRATCH = r'''
set -e
mount -t tmpfs -o size=64k,mode=755 oskiver-scratch "$DISK"
cp -a "$STAGE/." "$DISK/"
cd "$DISK"
dd if=/dev/zero of=FILLER bs=4096 2>/dev/null || true
set +e
"$@"
rc=$?
cp -a "$DISK/." "$OUT/"
exit $rc
'''

    def test_a_part_of_a_record_left_by_a_failed_cut_is_not_called_disk_full(self):
        # tmpfs hands out whole 4096-byte pages: 22 records (4092 bytes) leave
        # 4 bytes of the file's last page, which the write fills.  The cut that
        # should take them back fails, and they stay.
        unshare = tool("unshare", "util-linux")
        probe = subprocess.run([unshare, "-m", "sh", "-c", 'mount -t tmpfs none "$0"', self.dir],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if probe.returncode != 0:
            self.assertNotIn("CI", os.environ, probe.stderr)
            self.skipTest("this machine forbids a mount namespace: %r" % probe.stderr)
        stage, disk, out = (os.path.join(self.dir, d) for d in ("stage", "disk", "out"))
        for directory in (stage, disk, out):
            os.mkdir(directory)
        files = {"twdata.dat": twdata(players(10)), "MSGS.DAT": database(MESSAGES),
                 "twsmf.dat": b"\x44" * (22 * RECORD)}
        for name, data in files.items():
            with open(os.path.join(stage, name), "wb") as f:
                f.write(data)
        result = self.run_oskiver(
            *ARGS, cwd=disk, env={"DISK": disk, "STAGE": stage, "OUT": out},
            prefix=(unshare, "-m", "sh", "-c", self.SCRATCH, "sh")
            + injected("ftruncate:error=EIO"))
        self.assertFailure(result, 57, "Device I/O error", AT_WRITE)
        with open(os.path.join(out, "twsmf.dat"), "rb") as f:
            left = f.read()
        self.assertEqual(left[:22 * RECORD], files["twsmf.dat"])
        self.assertEqual(len(left), 22 * RECORD + 4, "the disk did not fill as planned")


class ShortRead(FaultTest):

    def test_a_message_read_short_is_a_database_without_a_whole_message(self):
        # The database cut after it was counted (by a writer that ignores the
        # lock): the read of the message picked meets the file's end.  A run
        # fails as for a database without a whole message, and so does the
        # post of a chosen message; nothing is posted.
        self.game_files()
        before = self.files()
        read = self.call_number("pread64", ", 160, ")
        result = self.run_oskiver(*ARGS, prefix=injected("pread64:retval=0:when=%d" % read))
        self.assertFailure(result, 100, "Disk read error", AT_MESSAGE_FILE)
        self.assertEqual(self.files(), before)

        post = ("post", "--message", "2", "--to", "2", "--from", "3", "I:MSGS.DAT")
        read = self.call_number("pread64", ", 160, ", db_args=post)
        result = subprocess.run(
            [*injected("pread64:retval=0:when=%d" % read), *command(DB_BINARY, *post)],
            cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"Disk read error", result.stderr)
        self.assertEqual(self.files(), before)


class UnlistedDirectory(FaultTest):
    """A directory that may be searched but not listed cannot tell whether it
    holds a file in another letter case: the run must not take the file for
    missing and create another beside it."""

    def unprivileged(self):
        """The prefix that runs the binary as a user that file modes bind."""
        if os.geteuid() != 0:
            return ()
        setpriv = tool("setpriv", "util-linux")
        prefix = (setpriv, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups")
        self.other_user = True
        for binary in (BINARY, DB_BINARY):
            reach = subprocess.run([*prefix, "test", "-x", reachable_copy(binary)])
            self.assertEqual(reach.returncode, 0, "user %d cannot reach the binary" % NOBODY)
        return prefix

    def test_a_directory_that_cannot_be_listed_is_an_access_error(self):
        # 0333: others may search and write the directory but not list it;
        # 0311: search only.
        cases = [(0o333, ARGS, AT_MESSAGE_FILE), (0o311, ARGS, AT_MESSAGE_FILE),
                 (0o311, ("F:-4", "I:SUB\\MSGS.DAT"), AT_PLAYERS)]
        for mode, args, before_report in cases:
            with self.subTest(mode=oct(mode), args=args):
                for name in os.listdir(self.dir):
                    path = self.path(name)
                    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
                self.game_files(twsmf=None)
                self.write("TWSMF.DAT", TWO_RECORDS)
                os.mkdir(self.path("sub"))
                self.write(os.path.join("sub", "MSGS.DAT"), database(MESSAGES))
                for name in ("TWSMF.DAT", os.path.join("sub", "MSGS.DAT")):
                    os.chmod(self.path(name), 0o666)
                os.chmod(self.path("sub"), 0o755)
                before = self.files()
                os.chmod(self.dir, mode)
                try:
                    result = self.run_oskiver(*args, prefix=self.unprivileged())
                finally:
                    os.chmod(self.dir, 0o755)
                self.assertFailure(result, 75, "Path/File access error", before_report)
                self.assertEqual(self.files(), before)

    def test_oskiver_db_says_it_cannot_list_the_directory(self):
        self.write("TWSMF.DAT", TWO_RECORDS)
        os.chmod(self.path("TWSMF.DAT"), 0o644)
        os.chmod(self.dir, 0o311)
        try:
            result = subprocess.run([*self.unprivileged(),
                                     *command(reachable_copy(DB_BINARY), "posts")],
                                    cwd=self.dir,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        finally:
            os.chmod(self.dir, 0o755)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr, b"oskiver-db: cannot list the current directory for "
                                        b"twsmf.dat: Permission denied\n")

    def test_a_listing_that_fails_part_way_is_the_failure_it_meets(self):
        self.game_files(twsmf=None)
        self.write("TWSMF.DAT", TWO_RECORDS)
        before = self.files()
        result = self.run_oskiver(*ARGS, prefix=injected("getdents64:error=EIO"))
        self.assertFailure(result, 57, "Device I/O error", AT_MESSAGE_FILE)
        self.assertEqual(self.files(), before)


class LockRefused(FaultTest):
    """Only a file system that keeps no locks lets a run go on without one;
    any other refusal of a lock is a failure."""

    def test_the_message_file_without_a_lock(self):
        # The third lock of a run is twsmf.dat's.  EINVAL is given to the lock
        # of the open file and to the process's own lock tried after it.
        cases = [("ENOLCK", "", None), ("EOPNOTSUPP", "", None), ("EINVAL", "+", None),
                 ("EIO", "", (57, "Device I/O error")),
                 ("ENOMEM", "", (75, "Path/File access error")),
                 ("EBADF", "", (75, "Path/File access error"))]
        for error, more, failure in cases:
            with self.subTest(error=error):
                self.game_files()
                before = self.files()
                lock = self.call_number("fcntl", "F_OFD_SETLK", nth=3)
                result = self.run_oskiver(*ARGS, prefix=injected(
                    "fcntl:error=%s:when=%d%s" % (error, lock, more)))
                if failure is None:
                    self.assertDone(result)
                    self.assertEqual(self.read("twsmf.dat")[:2 * RECORD], TWO_RECORDS)
                    self.assertEqual(len(self.records()), 3)
                else:
                    self.assertFailure(result, *failure, AT_MESSAGE_FILE)
                    self.assertEqual(self.files(), before)

    def test_oskiver_db_follows_the_same_rule(self):
        self.write("MSGS.DAT", database(MESSAGES[:2]))
        listing = subprocess.run(command(DB_BINARY, "list", "MSGS.DAT"), cwd=self.dir,
                                 stdout=subprocess.PIPE, timeout=20).stdout
        self.assertIn(b"Message number 2", listing)
        lock = self.call_number("fcntl", "F_OFD_SETLK", db_args=("list", "MSGS.DAT"))
        cases = [("ENOLCK", "", None), ("EOPNOTSUPP", "", None), ("EINVAL", "+", None),
                 ("EIO", "", "cannot lock MSGS.DAT: Input/output error")]
        for error, more, refusal in cases:
            with self.subTest(error=error):
                result = subprocess.run(
                    [*injected("fcntl:error=%s:when=%d%s" % (error, lock, more)),
                     *command(DB_BINARY, "list", "MSGS.DAT")], cwd=self.dir, timeout=20,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if refusal is None:
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assertEqual(result.stdout, listing)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stderr.decode(), "oskiver-db: %s\n" % refusal)


def closing(fd):
    """A preexec function that closes one standard stream of the run."""
    return lambda: os.close(fd)


class UncheckedResults(FaultTest):

    def test_a_close_after_the_write_that_fails_is_told(self):
        # twsmf.dat's close, after its write: the last close of its
        # descriptor (the game directory's, held for the run, comes after it).
        # The record is in the file, but the run cannot vouch for it: never
        # Disk full.
        cases = [("EIO", 57, "Device I/O error"), ("ENOSPC", 75, "Path/File access error"),
                 ("EDQUOT", 75, "Path/File access error")]
        for error, number, message in cases:
            with self.subTest(error=error):
                self.game_files()
                # The slot's own open of it, not the append's second one.
                opened = [line for line in self.traced_calls("openat")
                          if '"twsmf.dat"' in line and "O_APPEND" not in line]
                self.assertEqual(len(opened), 1, opened)
                fd = int(opened[0].rsplit("=", 1)[1])
                closes = [number for number, line in enumerate(self.traced_calls("close"), 1)
                          if line.startswith("close(%d)" % fd)][-1]
                result = self.run_oskiver(*ARGS, prefix=injected(
                    "close:error=%s:when=%d" % (error, closes)))
                self.assertFailure(result, number, message, r"Sending Message From : +\d+ \r\n")
                self.assertEqual(self.read("twsmf.dat")[:2 * RECORD], TWO_RECORDS)
                self.assertEqual(len(self.records()), 3)

    def test_no_file_is_opened_where_a_closed_standard_stream_stays_closed(self):
        # A standard stream closed at start is filled with the null device;
        # when that cannot be opened, a file the run opened could take its
        # place and receive the screen's texts.
        for fd in (0, 1):
            for error in ("ENFILE", "EMFILE", "ENOENT"):
                with self.subTest(closed=fd, error=error):
                    self.game_files(twsmf=None)
                    before = self.files()
                    null = self.call_number("openat", "/dev/null", preexec=closing(fd))
                    result = self.run_oskiver(*ARGS, preexec=closing(fd), prefix=injected(
                        "openat:error=%s:when=%d" % (error, null)))
                    self.assertEqual(result.returncode, 68, result.stdout)
                    if fd != 1:
                        self.assertRegex(result.stdout.decode("latin-1"),
                                         r"\A" + report_line("Device unavailable") + r"\Z")
                    self.assertEqual(self.files(), before)

    def test_a_time_without_a_calendar_date_is_a_clock_failure(self):
        # About 270 billion years on: the year no longer fits the calendar.
        self.game_files()
        before = self.files()
        result = self.run_oskiver(*ARGS, clock="+100000000000000d")
        self.assertFailure(result, 57, "Device I/O error", AT_PLAYERS)
        self.assertEqual(self.files(), before)

    def test_a_clock_that_cannot_be_read_is_a_clock_failure(self):
        # The clock is read without a system call (through the vDSO), out of
        # strace's reach; a preloaded library stands in for a failing one.
        work = tempfile.mkdtemp(prefix="oskiver-clock-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        source, library = os.path.join(work, "clock.c"), os.path.join(work, "clock.so")
        with open(source, "w") as f:
            f.write("#include <errno.h>\n#include <time.h>\n"
                    "int clock_gettime(clockid_t c, struct timespec* t) {\n"
                    "  (void)c; (void)t; errno = EINVAL; return -1;\n}\n")
        subprocess.run([tool("cc", "gcc"), "-shared", "-fPIC", "-o", library, source], check=True)
        self.game_files()
        before = self.files()
        result = self.run_oskiver(*ARGS, env={"LD_PRELOAD": library})
        self.assertFailure(result, 57, "Device I/O error", AT_PLAYERS)
        self.assertEqual(self.files(), before)

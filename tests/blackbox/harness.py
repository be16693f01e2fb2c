"""Shared pieces of the black-box tests: the built binaries and the runner
that starts them, a temporary game directory, the game's files, a frozen
clock, and the records of twsmf.dat.

The programs are started through a runner prefix, so that the same tests run
a build for another CPU under qemu-user or a Windows build under Wine:

  OSKIVER         the oskiver binary (default build/oskiver)
  OSKIVER_DB      the oskiver-db binary (default beside OSKIVER, oskiver-db,
                  or oskiver-db.exe when OSKIVER ends in .exe)
  OSKIVER_RUNNER  the words put before the binary, split as a shell would,
                  e.g. "qemu-s390x -L /usr/s390x-linux-gnu -U LD_PRELOAD" or
                  "wine" (default: none, the binary is started itself)
  OSKIVER_HOST    where the binary runs: native (default), qemu or wine; a
                  test that cannot hold under an emulator skips there alone
  OSKIVER_FAKETIME  the libfaketime to preload (default: the one installed
                  under /usr/lib); a path that does not exist counts as none

LD_PRELOAD (libfaketime's clock) is given to the runner's process: qemu or
Wine takes it itself, and qemu keeps it from the guest with -U LD_PRELOAD."""
import atexit
import glob
import os
import pwd
import re
import shlex
import shutil
import stat
import struct
import subprocess
import tempfile
import unittest

HOSTS = ("native", "qemu", "wine")
RUNNER = shlex.split(os.environ.get("OSKIVER_RUNNER", ""))
HOST = os.environ.get("OSKIVER_HOST", "native")
if HOST not in HOSTS:
    raise SystemExit("OSKIVER_HOST must be one of %s, not %r" % (", ".join(HOSTS), HOST))

BINARY = os.environ.get("OSKIVER") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "oskiver")
DB_BINARY = os.environ.get("OSKIVER_DB") or os.path.join(
    os.path.dirname(os.path.abspath(BINARY)),
    "oskiver-db.exe" if BINARY.endswith(".exe") else "oskiver-db")
RECORD = 186
SCREEN_WIDTH = 80
NOBODY = 65534


def unknown_user():
    """A user number from 4242 up that the user database has no entry for."""
    uid = 4242
    while True:
        try:
            pwd.getpwuid(uid)
        except KeyError:
            return uid
        uid += 1


def command(binary, *args):
    """The command line that starts binary with args through the runner."""
    return [*RUNNER, binary, *args]


def timed(test):
    """Marks a test that bounds how long runs take (a run under 2 s, a lock
    wait between 4.5 and 10 s): ctest runs the marked tests of a file as an
    entry of their own that never runs beside the stress test, so that a
    loaded machine cannot fail them."""
    test.oskiver_timed = True
    return test


def load_tests(loader, tests, pattern):
    """unittest's loading hook, for a module that imports it: with
    OSKIVER_TIMED=only the module gives its timed tests alone, with
    OSKIVER_TIMED=untimed the others, and all of them when it is unset."""
    choice = os.environ.get("OSKIVER_TIMED", "")
    if not choice:
        return tests
    if choice not in ("only", "untimed"):
        raise SystemExit("OSKIVER_TIMED must be only or untimed, not %r" % choice)

    def each(suite):
        for test in suite:
            if isinstance(test, unittest.TestSuite):
                yield from each(test)
            else:
                yield test

    wanted = choice == "only"
    return unittest.TestSuite(
        test for test in each(tests)
        if getattr(getattr(test, test._testMethodName, None), "oskiver_timed", False) == wanted)


def faketime_library():
    """The libfaketime to preload, or None when the machine has none."""
    chosen = os.environ.get("OSKIVER_FAKETIME")
    if chosen is not None:
        return chosen if os.path.exists(chosen) else None
    for pattern in ("/usr/lib/*/faketime/libfaketime.so.1",
                    "/usr/lib/faketime/libfaketime.so.1",
                    "/usr/local/lib/faketime/libfaketime.so.1"):
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    return None


CLOCK_MEMORY = "/dev/shm"
CLOCK_MEMORY_NAME = re.compile(r"(?:faketime_shm_|sem\.faketime_sem_)(\d+)$")


def forget_dead_clock_memory():
    """Removes the shared memory libfaketime left behind for processes that
    are gone.  libfaketime names it after the process number and removes it
    as its process ends, but a process killed by a signal, or one that ends
    without the C library's exit (qemu-user's guest, Wine), leaves it.  A
    later process of the same number then finds it there: it makes one
    system call less at its start, which shifts the calls a fault is
    counted in, or it refuses to start at all."""
    try:
        names = os.listdir(CLOCK_MEMORY)
    except OSError:
        return
    for name in names:
        found = CLOCK_MEMORY_NAME.match(name)
        if not found or os.path.exists("/proc/%s" % found.group(1)):
            continue
        path = os.path.join(CLOCK_MEMORY, name)
        try:
            if os.lstat(path).st_uid == os.geteuid():
                os.unlink(path)
        except OSError:
            pass  # gone meanwhile, or another user's


PROGRAM_DIRECTORIES = ("/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin",
                       "/sbin", "/bin")


def link_programs(directory, hidden):
    """Fills directory with links to this machine's programs but those named
    in hidden: as PATH, it is the machine without them."""
    for top in PROGRAM_DIRECTORIES:
        if not os.path.isdir(top) or os.path.islink(top):
            continue
        for name in os.listdir(top):
            link = os.path.join(directory, name)
            if name not in hidden and not os.path.lexists(link):
                os.symlink(os.path.join(top, name), link)


_REACHABLE = []


def reachable_copy(path):
    """A copy of the file at path in a directory every user may enter, for a
    test that runs it as another user: the checkout may lie below a directory
    only its owner can enter (root's home is 0700).  One copy a name, made
    once, removed when the tests end."""
    if not _REACHABLE:
        directory = tempfile.mkdtemp(prefix="oskiver-reachable-")
        os.chmod(directory, 0o755)
        atexit.register(shutil.rmtree, directory, True)
        _REACHABLE.append(directory)
    copy = os.path.join(_REACHABLE[0], os.path.basename(path))
    if not os.path.exists(copy):
        shutil.copyfile(path, copy + ".part")
        os.chmod(copy + ".part", 0o755)
        os.rename(copy + ".part", copy)
    return copy


def read_to_end(fd):
    """Every byte still to come from a descriptor, up to its end."""
    data = b""
    while True:
        part = os.read(fd, 65536)
        if not part:
            return data
        data += part


def name_block(name: bytes, length=None) -> bytes:
    """A 42-byte player name block: length byte and 41 name bytes."""
    if length is None:
        length = len(name)
    return bytes([length]) + name.ljust(41, b" ")[:41]


def twdata(names) -> bytes:
    """A twdata.dat holding the given names in blocks 2 on, then the
    "Player Record" entry that ends the list."""
    data = bytearray(252)
    for name in list(names) + [b"Player Record"]:
        data += name_block(name).ljust(126, b"\0")
    return bytes(data)


def database(texts) -> bytes:
    """A message database of 160-byte blank-padded records."""
    return b"".join(t.ljust(160, b" ")[:160] for t in texts)


def players(n):
    return [b"Player%02d" % i for i in range(2, n + 1)]



def snapshot(root):
    """Every entry below root: a file's bytes, or the kind of anything else."""
    seen = {}
    for top, directories, files in os.walk(root):
        for name in directories + files:
            path = os.path.join(top, name)
            mode = os.lstat(path).st_mode
            key = os.path.relpath(path, root)
            if stat.S_ISREG(mode):
                with open(path, "rb") as f:
                    seen[key] = f.read()
            else:
                seen[key] = "directory" if stat.S_ISDIR(mode) else "other"
    return seen

# The Windows programs of the tests built so far, by source.
_windows_tools = {}


class GameTest(unittest.TestCase):
    """A test with its own game directory."""

    @classmethod
    def setUpClass(cls):
        forget_dead_clock_memory()

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="oskiver-test-")
        os.chmod(self.dir, 0o755)
        # Set by as_nobody: the runs then start a copy of the binary that the
        # other user can reach.
        self.other_user = False

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def skip_on_host(self, hosts, reason):
        """Skips where the binary runs on one of hosts (an emulator under
        which the test cannot hold), in CI too, with the reason."""
        if HOST in hosts:
            self.skipTest("not under %s: %s" % (HOST, reason))

    def skip_forbidden(self, reason):
        """Skips a test the machine forbids (no mount namespaces, no user
        switch), with the reason; in CI (CI set) the machine must allow
        everything, so there it fails."""
        if os.environ.get("CI"):
            self.fail("CI must run every test, but the machine forbids it: " + reason)
        self.skipTest("the machine forbids it: " + reason)

    def require(self, tool, package):
        """The path of a tool the test needs; without it the test fails,
        naming the tool and the package that brings it."""
        found = shutil.which(tool)
        if found is None:
            self.fail("%s is not installed: apt-get install %s (make test installs it)"
                      % (tool, package))
        return found

    def windows_tool(self, source):
        """A Windows program of the tests (a .cpp file beside them), built
        once from its source with MinGW-w64; gives the .exe's path."""
        if source not in _windows_tools:
            compiler = self.require("x86_64-w64-mingw32-g++", "g++-mingw-w64-x86-64")
            directory = tempfile.mkdtemp(prefix="oskiver-tool-")
            exe = os.path.join(directory, os.path.splitext(os.path.basename(source))[0] + ".exe")
            built = subprocess.run([compiler, "-std=c++20", "-Wall", "-Wextra", "-Werror",
                                    "-municode", "-static", "-O1", "-o", exe, source],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(built.returncode, 0, built.stdout.decode(errors="replace"))
            _windows_tools[source] = exe
        return _windows_tools[source]

    def frozen_clock(self):
        """The libfaketime library that freezes a run's clock; without it
        the test fails, saying how to get it."""
        library = faketime_library()
        if library is None:
            self.fail("libfaketime is not installed: apt-get install libfaketime faketime "
                      "(make test installs it)")
        return library

    def as_nobody(self, *reached):
        """The prefix that runs a command as user 65534 when the tests run as
        root (root ignores file modes), and nothing otherwise.  The user must
        be able to reach every path of reached (reachable_copy gives one);
        run_oskiver then starts a copy of the binary that the user reaches."""
        if os.geteuid() != 0:
            return ()
        self.other_user = True
        prefix = (self.require("setpriv", "util-linux"), "--reuid=%d" % NOBODY,
                  "--regid=%d" % NOBODY, "--clear-groups")
        switch = subprocess.run([*prefix, "true"], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        if switch.returncode != 0:
            self.skip_forbidden("setpriv cannot switch to user %d: %s"
                                % (NOBODY, switch.stdout.decode(errors="replace").strip()))
        for path in reached:
            if subprocess.run([*prefix, "test", "-r", path]).returncode != 0:
                self.skip_forbidden("user %d cannot reach %s" % (NOBODY, path))
        return prefix

    def snapshot(self, root=None):
        """Every entry below root (the game directory when none is named)."""
        return snapshot(root or self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def reset(self):
        """An empty game directory again, for the next case of a table."""
        shutil.rmtree(self.dir)
        os.mkdir(self.dir)
        os.chmod(self.dir, 0o755)

    def put(self, files, root=None):
        """Writes {relative path: bytes} below root (the game directory)."""
        root = root or self.dir
        for name, data in files.items():
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o644)

    def write(self, name, data: bytes):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name) -> bytes:
        with open(self.path(name), "rb") as f:
            return f.read()

    def game(self, player_count=10, messages=25):
        """A game of player_count players (PlayerCount includes the first,
        unnamed slot) and a database MSGS.DAT of numbered messages."""
        self.write("twdata.dat", twdata(players(player_count)))
        self.write("MSGS.DAT", database(
            [b"Message number %d" % k for k in range(1, messages + 1)]))

    def program_environment(self, clock=None, env=None):
        """The environment both programs run with in the tests: the C locale
        in UTC, with env over it; clock, an absolute FAKETIME date, freezes
        the clock through libfaketime."""
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                       "TZ": "UTC", "LANG": "C"}
        if clock is not None:
            environment.update(LD_PRELOAD=self.frozen_clock(), FAKETIME=clock,
                               FAKETIME_NO_CACHE="1", DONT_FAKE_MONOTONIC="1")
        if env:
            environment.update(env)
        preload_first = os.environ.get("OSKIVER_PRELOAD_FIRST")
        if preload_first and environment.get("LD_PRELOAD"):
            # A sanitizer runtime that the binary loads as a library refuses
            # to start unless it comes first among the preloaded libraries.
            environment["LD_PRELOAD"] = preload_first + " " + environment["LD_PRELOAD"]
        return environment

    def run_oskiver(self, *args, clock=None, env=None, cwd=None, timeout=20,
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, prefix=(),
                    preexec=None):
        """Runs the binary with redirected output and no terminal on its
        standard input; clock is an absolute FAKETIME date, such as
        "2026-03-07 12:00:00.50", at which the clock stands still.  (The
        "@" form starts a running clock through shared memory, which now and
        then fails to take effect when many runs start at once.)"""
        environment = self.program_environment(clock, env)
        binary = reachable_copy(BINARY) if self.other_user else os.path.abspath(BINARY)
        return subprocess.run([*prefix, *command(binary, *args)],
                              cwd=cwd or self.dir, env=environment,
                              stdin=stdin, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=timeout,
                              start_new_session=True, preexec_fn=preexec)

    def records(self, name="twsmf.dat"):
        self.assertTrue(os.path.exists(self.path(name)), "no %s was written" % name)
        data = self.read(name)
        self.assertEqual(len(data) % RECORD, 0, "twsmf.dat holds a partial record")
        return [parse_record(data[i:i + RECORD]) for i in range(0, len(data), RECORD)]


# A command line whose texts the run copies a few times over: allocations of
# some hundred kilobytes after the program has started, for a limit of its
# address space to fall between.
LONG_COMMAND_LINE = ("F:-4", "I:MSGS.DAT" + " " * 120000)


def memory_limit_outcomes(test, args=LONG_COMMAND_LINE, lowest=1 << 20, highest=64 << 20,
                          step=32 << 10):
    """Runs the binary in test's game directory under a rising limit of its
    address space (prlimit --as), from lowest until runs complete: {limit:
    (outcome, run)}, where the outcome is "started not" (the loader could not
    map the program, exit 127 and nothing written), "completed", "out of
    memory" (exit 8 with the report at the end) or a text that tells what
    else happened.  Fails the test where the machine or the build cannot
    take the limit."""
    if os.environ.get("OSKIVER_PRELOAD_FIRST"):
        test.skipTest("an AddressSanitizer build reserves terabytes of address space at "
                      "start: no limit of it lets the program start and then run short")
    prlimit = test.require("prlimit", "util-linux")
    outcomes, completed = {}, 0
    for limit in range(lowest, highest, step):
        run = test.run_oskiver(*args, prefix=(prlimit, "--as=%d" % limit, "--"))
        text = run.stdout.decode("latin-1")
        if run.returncode == 127 and run.stdout == b"":
            outcome = "started not"
        elif run.returncode == 0 and run.stdout.endswith(b"Done!\r\n"):
            outcome = "completed"
            completed += 1
        elif run.returncode == 8 and re.search(report_line("Insufficient memory") + r"\Z", text):
            outcome = "out of memory"
        else:
            outcome = "exit %d, %r on the standard error" % (run.returncode, run.stderr[-200:])
        outcomes[limit] = (outcome, run)
        if completed >= 4:
            break
    return outcomes


def parse_record(raw: bytes) -> dict:
    """The fields of one 186-byte record of twsmf.dat."""
    assert len(raw) == RECORD
    recipient, sender = struct.unpack_from("<hh", raw, 161)
    return {"text_length": raw[0], "text": raw[1:161], "recipient": recipient,
            "sender": sender, "time_length": raw[165], "time": raw[166:177],
            "date_length": raw[177], "date": raw[178:186]}


def report_line(message: str) -> str:
    """A regular expression for the failure report of a message."""
    import re
    return r"\r\n" + re.escape(message) + r" in module OSKV     at address [0-9A-F]{4}:[0-9A-F]{4}\r\n"

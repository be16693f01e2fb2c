"""oskiver-db lock: holds twsmf.dat's lock as a run takes it, says so, and
lets go after its seconds or at once at a signal.  Meanwhile check in the
directory says the file is locked right now, and a run waits and gives up
writing nothing, and so does a second lock; once it let go, a run posts.  A
missing twsmf.dat is refused and not created, and root acts as the
directory's owner."""
import fcntl
import os
import signal
import subprocess
import unittest

from harness import HOST, NOBODY, RECORD, command, reachable_copy, twdata, players, database
from test_db import DB_BINARY, DbTest

TWO_POSTS = bytes(2 * RECORD)
LOCKED = ("problem: twsmf.dat: locked right now by another program (an exclusive lock): a run "
          'waits up to 5 seconds for it, then fails with 70 "Permission denied"')
NOT_LOCKED = "ok: twsmf.dat: no lock held on it right now"


def shown_directory(path):
    """The directory as the program shows it: Wine's drive Z: is the root."""
    path = os.path.realpath(path)
    return "Z:" + path.replace("/", "\\") if HOST == "wine" else path


def held_words(name, directory, seconds):
    unit = "second" if seconds == 1 else "seconds"
    return ("%s in %s: locked as a run locks it, for %d %s (Ctrl+C lets go of it at once)\n"
            "meanwhile oskiver-db check in this directory on another machine should say "
            "\"locked right now\"; if it says \"no lock held\", the file system keeps each "
            "machine's locks to itself, and runs on two machines can lose posts\n"
            % (name, shown_directory(directory), seconds, unit)).encode()


class Lock(DbTest):

    def lay_game(self, twsmf="twsmf.dat"):
        self.put({"twdata.dat": twdata(players(10)),
                  "MSGS.DAT": database([b"Message number %d" % k for k in range(1, 26)]),
                  twsmf: TWO_POSTS})

    def environment(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "TZ": "UTC"}

    def start_lock(self, *args, prefix=()):
        """Starts oskiver-db lock and waits for the two lines it says once it
        holds the lock; gives the process and those lines."""
        binary = reachable_copy(DB_BINARY) if self.other_user else os.path.abspath(DB_BINARY)
        process = subprocess.Popen([*prefix, *command(binary, "lock", *args)], cwd=self.dir,
                                   env=self.environment(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.stop, process)
        said = process.stdout.readline() + process.stdout.readline()
        return process, said

    def stop(self, process):
        if process.poll() is None:
            process.kill()
        process.communicate(timeout=30)

    def check_lines(self):
        return self.run_db("check").stdout.decode().splitlines()

    def test_a_run_waits_for_the_lock_and_posts_once_it_is_let_go(self):
        self.lay_game("TWSMF.DAT")
        process, said = self.start_lock("--seconds", "600")
        # Windows finds the file by the name asked, whatever its letter case.
        name = "twsmf.dat" if HOST == "wine" else "TWSMF.DAT"
        self.assertEqual(said, held_words(name, self.dir, 600))
        lines = self.check_lines()
        self.assertIn(LOCKED.replace("twsmf.dat:", "twsmf.dat (found as TWSMF.DAT):"), lines)
        before = self.snapshot()
        # A second lock meanwhile waits as a run waits, and gives up too.
        second = subprocess.Popen(command(os.path.abspath(DB_BINARY), "lock"), cwd=self.dir,
                                  env=self.environment(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.stop, second)
        run = self.run_oskiver("F:-4", "I:MSGS.DAT")
        self.assertEqual(run.returncode, 70, run.stdout[-300:])
        out, err = second.communicate(timeout=60)
        self.assertEqual((second.returncode, out), (1, b""))
        self.assertEqual(err.replace(b"\r\n", b"\n"),
                         b"oskiver-db: cannot lock %s in %s: held by another program (a "
                         b"run of oskiver, or oskiver-db lock) past the 5 seconds a run waits\n"
                         % (name.encode(), shown_directory(self.dir).encode()))
        self.assertEqual(self.snapshot(), before, "a run wrote while the lock was held")
        self.assertTrue(process.poll() is None, "lock ended before it was told to")

        # SIGTERM lets go at once and ends lock as the signal ends any program.
        process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=30)
        self.assertEqual(process.returncode, -signal.SIGTERM, err)
        self.assertEqual((out, err), (b"", b""))
        run = self.run_oskiver("F:-4", "I:MSGS.DAT")
        self.assertEqual(run.returncode, 0, run.stdout[-300:])
        self.assertEqual(len(self.read("TWSMF.DAT")), 3 * RECORD)

    def test_each_stopping_signal_lets_go_at_once(self):
        self.skip_on_host(("wine",), "POSIX signals: Wine ends a Windows program at SIGTERM itself")
        self.lay_game()
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(number).name):
                process, said = self.start_lock("--seconds", "600")
                self.assertEqual(said, held_words("twsmf.dat", self.dir, 600))
                with open(self.path("twsmf.dat"), "r+b") as probe:
                    with self.assertRaises(OSError):
                        fcntl.lockf(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    process.send_signal(number)
                    process.communicate(timeout=30)
                    self.assertEqual(process.returncode, -number)
                    fcntl.lockf(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)  # let go: granted at once
                self.assertIn(NOT_LOCKED, self.check_lines())

    def test_it_holds_for_its_seconds_then_lets_go(self):
        self.lay_game()
        process, said = self.start_lock("--seconds", "1")
        self.assertEqual(said, held_words("twsmf.dat", self.dir, 1))
        out, err = process.communicate(timeout=60)
        self.assertEqual((process.returncode, err), (0, b""))
        self.assertEqual(out.replace(b"\r\n", b"\n"),
                         b"twsmf.dat in %s: let go after 1 second\n"
                         % shown_directory(self.dir).encode())
        self.assertIn(NOT_LOCKED, self.check_lines())
        self.assertEqual(self.read("twsmf.dat"), TWO_POSTS)

    def test_the_seconds_are_from_1_to_600(self):
        self.lay_game()
        before = self.snapshot()
        for value in ("0", "601", "-1", "ten", "1.5", ""):
            with self.subTest(value=value):
                result = self.run_db("lock", "--seconds", value)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.replace(b"\r\n", b"\n"),
                                 b"oskiver-db: --seconds needs a number of seconds from 1 to 600, "
                                 b"not '%s'\nusage: oskiver-db lock [--seconds N] [DIRECTORY]\n"
                                 % value.encode())
        self.assertEqual(self.run_db("lock", "--seconds").returncode, 2)
        self.assertEqual(self.run_db("lock", "a", "b").returncode, 2)
        self.assertEqual(self.snapshot(), before)

    def test_a_missing_twsmf_dat_is_refused_and_not_made(self):
        self.put({"twdata.dat": twdata(players(10))})
        os.mkdir(self.path("game"))
        for args, where in (((), self.dir), ((self.path("game"),), self.path("game"))):
            with self.subTest(args=args):
                before = self.snapshot()
                result = self.run_db("lock", *args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.replace(b"\r\n", b"\n"),
                                 b"oskiver-db: twsmf.dat is not in %s in any letter case: nothing "
                                 b"to lock, and nothing was created\n"
                                 % shown_directory(where).encode())
                self.assertEqual(self.snapshot(), before)
        self.assertEqual(self.run_db("lock", self.path("nowhere")).returncode, 1)


class LockAsRoot(DbTest):
    """Run by root in a directory of another user, lock takes the lock as
    that user, as a run does."""

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "POSIX users: Windows files have no owner a run acts as")
        if os.geteuid() != 0:
            self.skip_forbidden("changing a directory's owner needs root")
        Lock.lay_game(self)
        os.chown(self.dir, NOBODY, NOBODY)
        os.chown(self.path("twsmf.dat"), NOBODY, NOBODY)

    start_lock = Lock.start_lock
    stop = Lock.stop
    environment = Lock.environment

    def test_root_acts_as_the_directory_owner(self):
        process, said = self.start_lock("--seconds", "600")
        self.assertEqual(said, held_words("twsmf.dat", self.dir, 600))
        # The process holding the lock is the owner's, every id of it.
        with open("/proc/%d/status" % process.pid) as f:
            ids = {line.split(":")[0]: line.split()[1:] for line in f if line[:4] in ("Uid:", "Gid:")}
        self.assertEqual(ids, {"Uid": [str(NOBODY)] * 4, "Gid": [str(NOBODY)] * 4})
        process.send_signal(signal.SIGTERM)
        process.communicate(timeout=30)

        # A twsmf.dat its owner may not write is refused, although root could.
        os.chmod(self.path("twsmf.dat"), 0o400)
        result = self.run_db("lock")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         b"oskiver-db: cannot open twsmf.dat in %s for writing, as a run does: "
                         b"Permission denied\n" % shown_directory(self.dir).encode())


if __name__ == "__main__":
    unittest.main()

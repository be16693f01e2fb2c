"""Windows' own file behaviour of oskiver.exe and oskiver-db.exe, run under
Wine: drive letters, a drive that does not exist, Windows' device names,
another program holding a file with a share mode or a lock, locks between
the Windows build and the POSIX build, many runs at once, and oskiver-db with
Windows paths.  On any other host these tests skip: they need Windows.

A further drive is a link in the Wine prefix's dosdevices directory; the
prefix is the WINEPREFIX the runner prefix sets, or the environment's."""
import fcntl
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from harness import (BINARY, DB_BINARY, RECORD, RUNNER, GameTest, command, database, players,
                     report_line, snapshot, twdata)
import scratch_disk

HERE = os.path.dirname(os.path.abspath(__file__))
HOLDER_SOURCE = os.path.join(HERE, "hold_file.cpp")
NATIVE = os.environ.get("OSKIVER_NATIVE") or os.path.join(HERE, "..", "..", "build", "oskiver")
TWO_RECORDS = b"\x11" * RECORD + b"\x22" * RECORD
LOCK_WAIT = 5.0

# The drive letters these tests make and the one they keep free.
FREE_LETTERS = "mnopqrstuvwxy"
MISSING_LETTER = "k"


def wine_prefix():
    for word in RUNNER:
        if word.startswith("WINEPREFIX="):
            return word[len("WINEPREFIX="):]
    return os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")


def windows_path(path):
    """The Windows name of a host path: Wine's drive Z: is the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class WindowsFileTest(GameTest):

    def setUp(self):
        super().setUp()
        self.skip_on_host(("native", "qemu"), "Windows' own file behaviour needs Windows (Wine)")
        self.prefix = wine_prefix()
        self.wine_env = {"WINEPREFIX": self.prefix, "WINEDEBUG": "-all"}

    def environment(self):
        return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LANG": "C",
                **self.wine_env}

    def run_exe(self, *args, **options):
        return self.run_oskiver(*args, env=self.wine_env, **options)

    def run_db(self, *args, cwd=None):
        """Runs oskiver-db.exe; Wine reads its command line as UTF-8."""
        return subprocess.run(command(os.path.abspath(DB_BINARY), *args), cwd=cwd or self.dir,
                              env=dict(self.environment(), LANG="C.UTF-8"),
                              stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def make_drive(self, target):
        """A further drive letter for target, gone at the end of the test."""
        devices = os.path.join(self.prefix, "dosdevices")
        for letter in FREE_LETTERS:
            link = os.path.join(devices, letter + ":")
            try:
                os.symlink(target, link)
            except FileExistsError:
                continue
            self.addCleanup(os.remove, link)
            return letter.upper()
        self.fail("no free drive letter among %s in %s" % (FREE_LETTERS, devices))

    def other_drive(self):
        """A new directory and the drive letter that names it."""
        other = tempfile.mkdtemp(prefix="oskiver-drive-")
        self.addCleanup(shutil.rmtree, other, True)
        return other, self.make_drive(other)

    def holder(self):
        """hold_file.exe, built once from its source."""
        return self.windows_tool(HOLDER_SOURCE)

    def hold(self, name, mode):
        """Starts hold_file.exe on the game's file name, waits until it holds
        it, and gives the process; closing its standard input lets go."""
        process = subprocess.Popen(command(self.holder(), windows_path(self.path(name)), mode),
                                   cwd=self.dir, env=self.environment(), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(self.let_go, process)
        line = process.stdout.readline()
        self.assertEqual(line.rstrip(b"\r\n"), b"held",
                         "hold_file.exe %s %s: %r" % (name, mode, line))
        return process

    def let_go(self, process):
        if not process.stdin.closed:
            process.stdin.close()
        process.wait(timeout=30)
        process.stdout.close()

    def assertFailure(self, returncode, stdout, number, message):
        """The run ended with the failure report of number and its exit code."""
        self.assertEqual(returncode, number, stdout)
        self.assertRegex(stdout.decode("latin-1"), report_line(message))

    def post_text(self):
        """The text of the last record of twsmf.dat, without the blanks that pad it."""
        return self.records()[-1]["text"].rstrip(b" ")

    # Drive letters

    def test_a_drive_letter_names_that_drive_and_its_current_directory(self):
        other, letter = self.other_drive()
        os.mkdir(os.path.join(other, "BBS"))
        with open(os.path.join(other, "BBS", "MSGS.DAT"), "wb") as f:
            f.write(database([b"In BBS on the other drive"]))
        with open(os.path.join(other, "MSGS.DAT"), "wb") as f:
            f.write(database([b"At the root of the other drive"]))
        self.write("twdata.dat", twdata(players(10)))
        # Without a change of directory on it, a drive's current directory is its root.
        cases = [("I:%s:\\BBS\\MSGS.DAT" % letter, b"In BBS on the other drive"),
                 ("I:%s:/bbs/msgs.dat" % letter.lower(), b"In BBS on the other drive"),
                 ("I:%s:MSGS.DAT" % letter, b"At the root of the other drive"),
                 ("I:%s:BBS\\MSGS.DAT" % letter, b"In BBS on the other drive")]
        for name, text in cases:
            with self.subTest(name=name):
                result = self.run_exe("F:-4", name)
                self.assertEqual(result.returncode, 0)
                self.assertIn(b"Done!", result.stdout)
                self.assertEqual(self.post_text(), text)

        # The drive's current directory, changed by cmd before the run, is
        # where a name with the drive and no backslash is found.
        line = "cd /d %s:\\BBS & cd /d %s & %s F:-4 I:%s:MSGS.DAT" % (
            letter, windows_path(self.dir), windows_path(BINARY), letter)
        result = subprocess.run([*RUNNER, "cmd", "/c", line], cwd=self.dir,
                                env=self.environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Done!", result.stdout)
        self.assertEqual(self.post_text(), b"In BBS on the other drive")
        self.assertEqual(len(self.records()), len(cases) + 1)

    def test_a_drive_that_does_not_exist_is_unavailable(self):
        link = os.path.join(self.prefix, "dosdevices", MISSING_LETTER + ":")
        self.assertFalse(os.path.lexists(link), "%s must stay free for this test" % link)
        self.game()
        before = snapshot(self.dir)
        for name in ("I:%s:\\MSGS.DAT" % MISSING_LETTER.upper(), "I:%s:MSGS.DAT" % MISSING_LETTER,
                     "I:%s:\\BBS\\MSGS.DAT" % MISSING_LETTER.upper()):
            with self.subTest(name=name):
                result = self.run_exe("F:-4", name)
                self.assertFailure(result.returncode, result.stdout, 68, "Device unavailable")
                self.assertEqual(snapshot(self.dir), before)

    # Names

    def test_names_reach_windows_in_their_characters_and_within_its_limits(self):
        self.write("twdata.dat", twdata(players(10)))
        # Wine reads the command line in the locale's character set.
        utf8 = dict(self.wine_env, LANG="C.UTF-8")
        # A code page 437 name is the file's name in Unicode (the letters a
        # to z of the name made capitals by the command line).
        self.write("CAF\u00e9.DAT", database([b"From CAF\x82.DAT"]))
        result = self.run_oskiver("F:-4", "I:caf\u00e9.dat", env=utf8)
        self.assertIn(b"I:CAF\x82.DAT", b"I:" + result.stdout.split(b"\r\n")[1])
        self.assertIn(b"Done!", result.stdout)
        self.assertEqual(self.post_text(), b"From CAF\x82.DAT")
        # A missing one is looked for under that name, and never created.
        before = snapshot(self.dir)
        result = self.run_oskiver("F:-4", "I:n\u00e9.dat", env=utf8)
        self.assertFailure(result.returncode, result.stdout, 2, "File not found")
        self.assertIn(b"N\x82.DAT", result.stdout)
        self.assertEqual(snapshot(self.dir), before)

        # The path may be as long as Windows allows, far beyond DOS's 129.
        parts = ["D%07d" % k for k in range(40)]
        os.makedirs(self.path(*parts))
        with open(self.path(*parts, "MSGS.DAT"), "wb") as f:
            f.write(database([b"Forty directories down"]))
        result = self.run_exe("F:-4", "I:" + "\\".join(parts) + "\\MSGS.DAT")
        self.assertIn(b"Done!", result.stdout)
        self.assertEqual(self.post_text(), b"Forty directories down")
        # One directory name longer than Windows' file systems take is a bad
        # name; at the longest they take, a missing one is a path not found.
        before = snapshot(self.dir)
        for length, number, message in ((256, 64, "Bad file name"), (255, 76, "Path not found")):
            with self.subTest(length=length):
                result = self.run_exe("F:-4", "I:" + "A" * length + "\\MSGS.DAT")
                self.assertFailure(result.returncode, result.stdout, number, message)
                self.assertEqual(snapshot(self.dir), before)

    # Names that are no disk file

    def test_windows_device_names_and_other_non_files_are_refused(self):
        access = (75, "Path/File access error")
        cases = [("NUL", access), ("nul.dat", access), ("CON", access), ("Aux.Txt", access),
                 ("PRN", access), ("COM3", access), ("com9.dat", access), ("LPT1", access),
                 ("LPT4.DAT", access), ("CONOUT$", access),
                 ("SUB\\NUL", access), ("SUB", access), ("FIFO.DAT", access),
                 ("\\DEV\\NULL", access),
                 # The device names of the name rules, as on every host.
                 ("SCRN:", (5, "Illegal function call")), ("LPT1:", (5, "Illegal function call")),
                 ("COM1:", (68, "Device unavailable")), ("PIPE:", (68, "Device unavailable")),
                 ("KYBD:", (54, "Bad file mode"))]
        self.game()
        os.mkdir(self.path("SUB"))
        os.mkfifo(self.path("FIFO.DAT"))
        before = snapshot(self.dir)
        for name, (number, message) in cases:
            with self.subTest(name=name):
                result = self.run_exe("F:-4", "I:" + name, timeout=30)
                self.assertFailure(result.returncode, result.stdout, number, message)
                self.assertEqual(snapshot(self.dir), before)

    # Other programs holding the game's files

    def test_a_file_held_by_another_program_is_waited_for_then_refused(self):
        cases = [("twsmf.dat", "deny-write"), ("MSGS.DAT", "deny-write"),
                 ("twdata.dat", "deny-write"),
                 ("twsmf.dat", "lock"), ("twsmf.dat", "lock-shared"), ("MSGS.DAT", "lock")]
        for name, mode in cases:
            with self.subTest(name=name, mode=mode):
                self.reset()
                self.game()
                self.write("twsmf.dat", TWO_RECORDS)
                before = snapshot(self.dir)
                holder = self.hold(name, mode)
                started = time.monotonic()
                result = self.run_exe("F:-4", "I:MSGS.DAT", timeout=60)
                waited = time.monotonic() - started
                self.let_go(holder)
                self.assertFailure(result.returncode, result.stdout, 70, "Permission denied")
                self.assertGreaterEqual(waited, LOCK_WAIT - 0.5)
                self.assertLess(waited, LOCK_WAIT + 10)
                self.assertEqual(snapshot(self.dir), before)

    def test_readers_share_their_locks(self):
        self.game()
        self.write("twsmf.dat", TWO_RECORDS)
        self.hold("twdata.dat", "lock-shared")
        self.hold("MSGS.DAT", "lock-shared")
        started = time.monotonic()
        result = self.run_exe("F:-4", "I:MSGS.DAT")
        self.assertLess(time.monotonic() - started, LOCK_WAIT - 1)
        self.assertIn(b"Done!", result.stdout)
        self.assertEqual(len(self.records()), 3)

    # Locks between the Windows build and the POSIX build

    def assert_blocked_or_posted(self, result, waited, before, blocks):
        """A run beside a lock of the other build's: blocked, it fails with
        70 after the lock wait and leaves the game as it was (before);
        otherwise it posts its record after the two there were."""
        if blocks:
            self.assertFailure(result.returncode, result.stdout, 70, "Permission denied")
            self.assertGreaterEqual(waited, LOCK_WAIT - 0.5)
            self.assertEqual(snapshot(self.dir), before)
        else:
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertIn(b"Done!", result.stdout)
            self.assertEqual(len(self.records()), 3)

    def test_a_lock_of_a_linux_program_blocks_the_windows_build(self):
        cases = [("twsmf.dat", fcntl.LOCK_EX, True), ("twsmf.dat", fcntl.LOCK_SH, True),
                 ("MSGS.DAT", fcntl.LOCK_EX, True), ("MSGS.DAT", fcntl.LOCK_SH, False)]
        for name, kind, blocks in cases:
            with self.subTest(name=name, kind="exclusive" if kind == fcntl.LOCK_EX else "shared"):
                self.reset()
                self.game()
                self.write("twsmf.dat", TWO_RECORDS)
                before = snapshot(self.dir)
                with open(self.path(name), "r+b") as held:
                    fcntl.lockf(held, kind)
                    started = time.monotonic()
                    result = self.run_exe("F:-4", "I:MSGS.DAT", timeout=60)
                    waited = time.monotonic() - started
                self.assert_blocked_or_posted(result, waited, before, blocks)

    def test_a_lock_of_a_windows_program_blocks_the_posix_build(self):
        if not os.path.exists(NATIVE):
            self.fail("the POSIX build %s is missing: run make build (or set OSKIVER_NATIVE)"
                      % os.path.abspath(NATIVE))
        cases = [("twsmf.dat", "lock", True), ("twsmf.dat", "lock-shared", True),
                 ("MSGS.DAT", "lock", True), ("MSGS.DAT", "lock-shared", False)]
        for name, mode, blocks in cases:
            with self.subTest(name=name, mode=mode):
                self.reset()
                self.game()
                self.write("twsmf.dat", TWO_RECORDS)
                before = snapshot(self.dir)
                holder = self.hold(name, mode)
                started = time.monotonic()
                result = subprocess.run([os.path.abspath(NATIVE), "F:-4", "I:MSGS.DAT"],
                                        cwd=self.dir, env=self.environment(),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, timeout=60)
                waited = time.monotonic() - started
                self.let_go(holder)
                self.assert_blocked_or_posted(result, waited, before, blocks)

    # A small disk of its own

    # Wine's server opens the files: one of the mount namespace's own, found
    # through a directory for its socket that no server outside uses.
    START_WINESERVER = r'''
export TMPDIR="$OUT/wine-tmp"
mkdir "$TMPDIR"
setsid wineserver -p </dev/null >/dev/null 2>&1 &
'''

    def run_on_scratch_disk(self, files, options, prepare="", args=("F:-4", "I:MSGS.DAT")):
        """oskiver.exe run on a small disk of its own (scratch_disk), with a
        Wine server of its own that sees the disk."""
        return scratch_disk.run_on_scratch_disk(
            self, files, options, prepare, command(os.path.abspath(BINARY), *args),
            self.environment(), before_run=self.START_WINESERVER, after_run="wineserver -k",
            timeout=60)

    def game_files(self, twsmf):
        files = {"twdata.dat": twdata(players(10)),
                 "MSGS.DAT": database([b"Message number %d" % k for k in range(1, 26)])}
        if twsmf is not None:
            files["twsmf.dat"] = twsmf
        return files

    def test_a_full_disk_leaves_no_partial_record(self):
        # tmpfs hands out whole 4096-byte pages.  22 records (4092 bytes) leave
        # 4 bytes in the file's last page, so the record's write stores only
        # those; an empty file has no page, so nothing is stored at all.
        fill = "dd if=/dev/zero of=FILLER bs=4096 2>/dev/null || true"
        for records in (22, 0):
            with self.subTest(records=records):
                files = self.game_files(b"\x44" * (records * RECORD))
                returncode, stdout, (free_blocks, _), after = self.run_on_scratch_disk(
                    files, "size=64k,mode=755", fill)
                self.assertEqual(free_blocks, 0, "the filler did not fill the disk")
                self.assertFailure(returncode, stdout, 61, "Disk full")
                self.assertIn(b"Opening Twsmf.dat to stick in Message...\r\n\r\nDisk full", stdout)
                after.pop("FILLER")
                self.assertEqual(after, files)

    def test_no_room_for_a_new_file_is_too_many_files(self):
        # The root directory takes one inode; the staged files take the rest.
        # A missing database is never created: it is not found, whatever the
        # room.
        for files, args, failure in (
                (self.game_files(None), ("F:-4", "I:MSGS.DAT"), (67, "Too many files")),
                ({"twdata.dat": twdata(players(10)), "twsmf.dat": TWO_RECORDS},
                 ("F:-4", "I:NEW.DAT"), (2, "File not found"))):
            with self.subTest(args=args, files=sorted(files)):
                returncode, stdout, (_, free_inodes), after = self.run_on_scratch_disk(
                    files, "size=64k,mode=755,nr_inodes=%d" % (len(files) + 1), args=args)
                self.assertEqual(free_inodes, 0, "the disk still had room for a file")
                self.assertFailure(returncode, stdout, *failure)
                self.assertEqual(after, files)

    def test_a_database_another_program_has_open_is_left_as_it_was(self):
        # Windows moves nothing over a file that a program has open without
        # letting others delete it, as oskiver.exe opens its files.
        old = database([b"The old message"])
        self.write("MSGS.DAT", old)
        self.write("news.txt", b"A new message\n")
        self.hold("MSGS.DAT", "lock-shared")
        built = self.run_db("build", "news.txt", "MSGS.DAT")
        self.assertEqual(built.returncode, 1)
        self.assertRegex(built.stderr, rb"^oskiver-db: cannot replace MSGS\.DAT: .+; "
                                       rb"MSGS\.DAT left as it was\n$")
        self.assertEqual(self.read("MSGS.DAT"), old)
        self.assertEqual(sorted(os.listdir(self.dir)), ["MSGS.DAT", "news.txt"])

    def test_oskiver_db_writes_characters_to_the_console(self):
        tmux = self.require("tmux", "tmux")
        self.write("news.txt", "Caf\u00e9 cr\u00e8me \u2591\n".encode("utf-8"))
        self.assertEqual(self.run_db("build", "news.txt", "MSGS.DAT").returncode, 0)
        session = "oskiver-db-%d" % os.getpid()
        # The console is Wine's, drawn on a tmux pane in UTF-8; the text goes
        # to it as characters, whatever code page the console has.
        shell_line = "cd %s && env %s %s list MSGS.DAT; sleep 30" % (
            shlex.quote(self.dir),
            " ".join(shlex.quote("%s=%s" % item) for item in
                     dict(self.environment(), LANG="C.UTF-8").items()),
            " ".join(shlex.quote(word) for word in command(os.path.abspath(DB_BINARY))))
        subprocess.run([tmux, "-u", "new-session", "-d", "-s", session, "-x", "80", "-y", "10",
                        shell_line], check=True, env=dict(os.environ, LANG="C.UTF-8"))
        self.addCleanup(subprocess.run, [tmux, "kill-session", "-t", session],
                        stderr=subprocess.DEVNULL)
        shown = ""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and "1 message in MSGS.DAT" not in shown:
            time.sleep(0.2)
            shown = subprocess.run([tmux, "capture-pane", "-p", "-t", session],
                                   stdout=subprocess.PIPE, check=True).stdout.decode("utf-8")
        self.assertIn("1  Caf\u00e9 cr\u00e8me \u2591\n", shown)
        self.assertIn("1 message in MSGS.DAT", shown)

    # Many runs at once

    def test_twenty_runs_released_together_post_twenty_whole_records(self):
        self.game()
        runs = 20
        gate = threading.Barrier(runs)
        results = [None] * runs

        def run(i):
            gate.wait()
            results[i] = self.run_exe("F:-4", "I:MSGS.DAT", timeout=120)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(runs)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for i, result in enumerate(results):
            with self.subTest(run=i):
                self.assertEqual(result.returncode, 0)
                self.assertIn(b"Done!", result.stdout)
        records = self.records()
        self.assertEqual(len(records), runs)
        for record in records:
            self.assertEqual(record["text_length"], 160)
            self.assertRegex(record["text"], rb"^Message number \d+ *$")

    # oskiver-db with Windows paths

    def test_oskiver_db_builds_lists_and_shows_posts_by_windows_paths(self):
        other, letter = self.other_drive()
        os.mkdir(os.path.join(other, "Caf\u00e9s"))
        self.write("twdata.dat", twdata(players(10)))
        self.write("news.txt", "Caf\u00e9 au lait on the other drive\r\nA second message\r\n"
                   .encode("utf-8"))
        database_name = "%s:\\Caf\u00e9s\\MSGS.DAT" % letter
        built = self.run_db("build", "news.txt", database_name)
        self.assertEqual(built.returncode, 0, built.stderr)
        # Its name is a DOS name after the drive and the backslashes: no warning.
        self.assertEqual(built.stderr, b"")
        with open(os.path.join(other, "Caf\u00e9s", "MSGS.DAT"), "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 2 * 160)
        self.assertTrue(data.startswith(b"Caf\x82 au lait on the other drive"))
        self.assertEqual(os.listdir(os.path.join(other, "Caf\u00e9s")), ["MSGS.DAT"])

        # Built again over the old one, read-only: replaced whole, read-only
        # still, nothing left beside it.
        os.chmod(os.path.join(other, "Caf\u00e9s", "MSGS.DAT"), 0o444)
        self.write("news.txt", "Caf\u00e9 noir, the only message\n".encode("utf-8"))
        rebuilt = self.run_db("build", "news.txt", "%s:/caf\u00e9s/msgs.dat" % letter.lower())
        self.assertEqual(rebuilt.returncode, 0, rebuilt.stderr)
        self.assertEqual(rebuilt.stderr, b"")
        with open(os.path.join(other, "Caf\u00e9s", "MSGS.DAT"), "rb") as f:
            self.assertEqual(f.read(), database([b"Caf\x82 noir, the only message"]))
        self.assertEqual(os.stat(os.path.join(other, "Caf\u00e9s", "MSGS.DAT")).st_mode & 0o222, 0)
        self.assertEqual(os.listdir(os.path.join(other, "Caf\u00e9s")), ["MSGS.DAT"])

        listed = self.run_db("list", "%s:/Caf\u00e9s/MSGS.DAT" % letter)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn("Caf\u00e9 noir, the only message".encode("utf-8"), listed.stdout)
        self.assertNotIn(b"\r\n", listed.stdout)

        # oskiver itself reads it under its code page 437 name.
        posted = self.run_oskiver("F:-4", "I:" + database_name,
                                  env=dict(self.wine_env, LANG="C.UTF-8"))
        self.assertIn(b"Done!", posted.stdout)
        shown = self.run_db("posts")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("Caf\u00e9 noir, the only message".encode("utf-8"), shown.stdout)
        self.assertIn(b"1 post in twsmf.dat", shown.stdout)

    def test_oskiver_db_check_sees_a_lock_held_right_now(self):
        self.game()
        self.write("twsmf.dat", TWO_RECORDS)
        for mode, kind in (("lock", "an exclusive"), ("lock-shared", "a shared")):
            with self.subTest(mode):
                holder = self.hold("twsmf.dat", mode)
                result = self.run_db("check")
                self.let_go(holder)
                lines = result.stdout.decode().splitlines()
                self.assertEqual(result.returncode, 1, lines)
                self.assertIn("problem: twsmf.dat: locked right now by another program (%s lock): "
                              "a run waits up to 5 seconds for it, then fails with 70 "
                              "\"Permission denied\"" % kind, lines)
        self.assertEqual(self.run_db("check").returncode, 0)


if __name__ == "__main__":
    unittest.main()

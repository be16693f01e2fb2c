"""The Windows package that make windows leaves in the build directory: the
zip's contents, texts with CR LF line ends, programs that import no DLL but
Windows' own, programs from the zip that run under Wine, and its batch file
of a scheduled run, run by Wine's cmd.exe."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import zipfile

from harness import HOST, GameTest, command

BUILD = os.environ.get("OSKIVER_BUILD", "")

# The DLLs every Windows has; a MinGW runtime DLL (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll) would have to ship beside the
# programs.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "shell32.dll", "user32.dll", "advapi32.dll",
               "ntdll.dll", "ucrtbase.dll"}


def package_zip(test):
    """The one Windows package zip of the build, which must be there."""
    zips = glob.glob(os.path.join(BUILD, "oskiver-*-windows-x64.zip"))
    test.assertEqual(len(zips), 1, "no single package zip in %r" % BUILD)
    return zips[0]


class WindowsPackage(GameTest):

    def setUp(self):
        super().setUp()
        if HOST != "wine":
            self.fail("the Windows package is tested under Wine (make test-windows)")
        self.zip = package_zip(self)
        self.folder = os.path.basename(self.zip)[:-len(".zip")]

    def test_the_zip_holds_the_programs_the_readme_and_the_manual_pages(self):
        with zipfile.ZipFile(self.zip) as archive:
            names = sorted(n for n in archive.namelist() if not n.endswith("/"))
            self.assertEqual(names, sorted(self.folder + "/" + n for n in (
                "oskiver.exe", "oskiver-db.exe", "README.txt", "oskiver.txt",
                "oskiver-db.txt", "tw2002.bat")))
            for name in ("README.txt", "oskiver.txt", "oskiver-db.txt", "tw2002.bat"):
                text = archive.read(self.folder + "/" + name)
                with self.subTest(name):
                    self.assertGreater(text.count(b"\r\n"), 20)
                    self.assertNotRegex(text, rb"[^\r]\n", "a line end without CR")
                    self.assertNotIn(b"\x1b", text, "escape sequences in a text")
                    self.assertNotIn(b"\x08", text, "overstrike in a text")
            readme = archive.read(self.folder + "/README.txt").decode()
            self.assertIn("%ERRORLEVEL%", readme)
            manual = archive.read(self.folder + "/oskiver.txt").decode()
            self.assertRegex(manual, r"^OSKIVER\(1\)")

    # What each text of the zip must say, and what it must not: it is read by
    # a Windows sysop in a plain editor, so no Markdown, nothing of Linux and
    # no make targets, and the manual pages in their Windows form.
    TEXTS = {
        "README.txt": (
            ["%ERRORLEVEL%", "schtasks /Create", "C:\\Oskiver\\oskiver.exe", "Ctrl+C",
             "oskiver-db.exe check", "same second", "C000013A"],
            ["`", "## ", "**", "](", "| --", "make ", "Linux", "/usr/", "cron", "apt ", "sudo",
             "/dev/null", "LANG", "systemd", "@FOLDER@", "/dev/", "pager", "if errorlevel 1 ",
             "\n    NO_COLOR=1"]),
        "oskiver.txt": (
            ["Windows hands the program", "drive", "NUL", "C000013Ah", "schtasks /Create",
             "oskiver-db.txt", "same second"],
            ["joined by single", "/dev/", "LANG", "crontab", "/var/log", "/usr/", "systemd",
             "oskiver-db(1)", "pager", "fcntl", "SIGINT", "journal", " 130 "]),
        "oskiver-db.txt": (
            ["players", "export", "check", "D:\\BBS\\TW2002", "oskiver.txt"],
            ["/usr/", "bash", "/bbs/", "root", "permissions", "oskiver(1)", "/dev/", "pager",
             "fcntl", "SIGINT"]),
    }

    def test_the_texts_are_for_a_windows_sysop(self):
        with zipfile.ZipFile(self.zip) as archive:
            for name, (said, unsaid) in self.TEXTS.items():
                text = archive.read(self.folder + "/" + name).decode("ascii")
                for words in said:
                    with self.subTest(name, said=words):
                        self.assertIn(words, text)
                for words in unsaid:
                    with self.subTest(name, unsaid=words):
                        self.assertNotIn(words, text)
            # The unzip instructions name the folder the zip holds.
            readme = archive.read(self.folder + "/README.txt").decode("ascii")
            self.assertIn("The zip holds the folder %s with:" % self.folder, readme)
            self.assertIn("rename the folder C:\\%s to C:\\Oskiver" % self.folder,
                          " ".join(readme.split()))

    def test_the_programs_import_only_windows_own_dlls(self):
        objdump = self.require("x86_64-w64-mingw32-objdump", "binutils-mingw-w64-x86-64")
        for program in ("oskiver.exe", "oskiver-db.exe"):
            with self.subTest(program):
                dump = subprocess.run([objdump, "-p", os.path.join(BUILD, program)],
                                      stdout=subprocess.PIPE, check=True).stdout.decode()
                dlls = {d.lower() for d in re.findall(r"DLL Name: (\S+)", dump)}
                self.assertIn("kernel32.dll", dlls)
                self.assertLessEqual(dlls, SYSTEM_DLLS, "DLLs that are not Windows' own")

    def test_the_programs_from_the_zip_run(self):
        unpacked = tempfile.mkdtemp(prefix="oskiver-zip-")
        self.addCleanup(shutil.rmtree, unpacked, ignore_errors=True)
        with zipfile.ZipFile(self.zip) as archive:
            archive.extractall(unpacked)
        folder = os.path.join(unpacked, self.folder)
        version = subprocess.run(command(os.path.join(folder, "oskiver-db.exe"), "--version"),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(version.returncode, 0, version.stderr)
        self.assertRegex(version.stdout, rb"^oskiver-db \d+\.\d+\.\d+\r?\n$")
        self.game()
        run = subprocess.run(command(os.path.join(folder, "oskiver.exe"), "F:3", "I:MSGS.DAT"),
                             cwd=self.dir, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout)
        self.assertTrue(run.stdout.endswith(b"Done!\r\n"), run.stdout)
        self.assertEqual(len(self.records()), 1)


class BatchFile(GameTest):
    """tw2002.bat from the zip, its settings set to the test's game (no
    wait), run by Wine's cmd.exe as the Task Scheduler runs it."""

    def setUp(self):
        super().setUp()
        if HOST != "wine":
            self.fail("the Windows package is tested under Wine (make test-windows)")
        zip_path = package_zip(self)
        self.unpacked = tempfile.mkdtemp(prefix="oskiver-zip-")
        self.addCleanup(shutil.rmtree, self.unpacked, ignore_errors=True)
        with zipfile.ZipFile(zip_path) as archive:
            archive.extractall(self.unpacked)
        self.folder = os.path.join(self.unpacked, os.path.basename(zip_path)[:-len(".zip")])
        with open(os.path.join(self.folder, "tw2002.bat"), "rb") as f:
            self.batch = f.read()
        self.log = self.path("oskiver.log")

    def run_batch(self, **settings):
        """Runs a copy of the batch file beside the programs with its setting
        lines (GAME, RUN, MAXWAIT, MAXLOG) changed: each must stand in it
        once, as the sysop finds it."""
        batch = self.batch
        settings = dict({"GAME": "Z:" + self.dir.replace("/", "\\"), "MAXWAIT": "1"}, **settings)
        for name, value in settings.items():
            lines = re.findall(rb"^set %s=[^\r\n]*\r\n" % name.encode(), batch, re.M)
            self.assertEqual(len(lines), 1, "the batch file's line set %s=" % name)
            batch = batch.replace(lines[0], b"set %s=%s\r\n" % (name.encode(), value.encode()))
        path = os.path.join(self.folder, "test.bat")
        with open(path, "wb") as f:
            f.write(batch)
        return subprocess.run(command("cmd.exe", "/c", "Z:" + path.replace("/", "\\")),
                              cwd=self.unpacked, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120)

    def read_log(self):
        with open(self.log, "rb") as f:
            return f.read()

    def test_a_post_is_logged_with_its_dated_line(self):
        self.game()
        ran = self.run_batch()
        self.assertEqual(ran.returncode, 0, (ran.stdout, ran.stderr))
        self.assertEqual(len(self.records()), 1)
        log = self.read_log()
        # The run's own lines first (the sender and the database as read),
        # then oskiver-db log's line.
        self.assertTrue(log.startswith(b"-4\r\nMSGS.DAT\r\n"), log)
        self.assertIn(b"Done!\r\n", log)
        self.assertRegex(log, rb"\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d posted message \d+ to \d+ "
                              rb"\(Player\d\d\) from \d+ \([^)]*\): Message number \d+\r?\n$")
        self.assertNotIn(b"tw2002.bat", log)

    def test_a_failure_is_logged_with_its_exit_code(self):
        self.game()
        ran = self.run_batch(RUN="F:-4 I:NONE.DAT")
        self.assertEqual(ran.returncode, 2, (ran.stdout, ran.stderr))
        self.assertFalse(os.path.exists(self.path("twsmf.dat")))
        log = self.read_log()
        self.assertIn(b"File not found", log)
        self.assertTrue(log.endswith(b"tw2002.bat: exit code 2, no message surely posted\r\n"), log)

    def test_a_log_past_its_size_is_moved_aside_first(self):
        self.game()
        old = b"an old run\r\n" * 10
        self.write("oskiver.log", old)
        self.write("oskiver.log.old", b"the oldest runs\r\n")
        self.run_batch(MAXLOG=str(len(old) - 1))
        self.assertEqual(self.read("oskiver.log.old"), old)
        self.assertNotIn(b"an old run", self.read_log())
        # A log within its size is appended to.
        self.run_batch(MAXLOG="1000000")
        self.assertEqual(self.read("oskiver.log.old"), old)
        self.assertEqual(len(self.records()), 2)
        self.assertEqual(self.read_log().count(b"MSGS.DAT\r\n"), 2)

    def test_a_missing_game_directory_ends_it_with_1(self):
        ran = self.run_batch(GAME="Z:" + self.dir.replace("/", "\\") + "\\missing")
        self.assertEqual(ran.returncode, 1, (ran.stdout, ran.stderr))
        self.assertEqual(os.listdir(self.dir), [])

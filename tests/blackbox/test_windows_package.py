"""The Windows package that make windows leaves in the build directory: the
zip's contents, texts with CR LF line ends, programs that import no DLL but
Windows' own, and programs from the zip that run under Wine."""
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


class WindowsPackage(GameTest):

    def setUp(self):
        super().setUp()
        if HOST != "wine":
            self.fail("the Windows package is tested under Wine (make test-windows)")
        zips = glob.glob(os.path.join(BUILD, "oskiver-*-windows-x64.zip"))
        self.assertEqual(len(zips), 1, "no single package zip in %r" % BUILD)
        self.zip = zips[0]
        self.folder = os.path.basename(self.zip)[:-len(".zip")]

    def test_the_zip_holds_the_programs_the_readme_and_the_manual_pages(self):
        with zipfile.ZipFile(self.zip) as archive:
            names = sorted(n for n in archive.namelist() if not n.endswith("/"))
            self.assertEqual(names, sorted(self.folder + "/" + n for n in (
                "oskiver.exe", "oskiver-db.exe", "README.txt", "oskiver.txt",
                "oskiver-db.txt")))
            for name in ("README.txt", "oskiver.txt", "oskiver-db.txt"):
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
             "/dev/null", "LANG", "systemd", "@FOLDER@"]),
        "oskiver.txt": (
            ["Windows hands the program", "drive", "NUL", "C000013Ah", "schtasks /Create",
             "oskiver-db.txt", "same second"],
            ["joined by single", "/dev/null", "LANG", "crontab", "/var/log", "/usr/", "systemd",
             "oskiver-db(1)"]),
        "oskiver-db.txt": (
            ["players", "export", "check", "D:\\BBS\\TW2002", "oskiver.txt"],
            ["/usr/", "bash", "/bbs/", "root", "permissions", "oskiver(1)"]),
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

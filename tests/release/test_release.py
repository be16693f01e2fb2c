#!/usr/bin/env python3
"""The downloads of a release (make release, in DIST), each checked as its
user meets it:

- SHA256SUMS names every download and `sha256sum -c` accepts them;
- each Debian package holds the programs of its own CPU, which need nothing
  but the C library its Depends names; unpacked with `dpkg-deb -x`, its
  oskiver-db builds a database in a new game directory, its oskiver posts a
  message there and its oskiver-db shows that post: natively for amd64,
  under qemu-user for arm64 and armhf;
- the amd64 package installs with `dpkg -i`, runs, and goes with `dpkg -r`
  (the package test's round trip, tests/package);
- the Windows zip, unzipped, does the same under Wine;
- the source archive, unpacked in a new folder, builds and passes its tests
  there (`make && make test`);
- a new clone of the archive's commit, in another folder, at another time
  (the clock a day on), in another time zone and with another umask, makes
  the release again, byte for byte the same.

Run as root (the package is installed into /usr): make test-release."""
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path[:0] = [os.path.join(ROOT, "tests", "blackbox"), os.path.join(ROOT, "tests", "package")]
import harness  # noqa: E402
import test_package  # noqa: E402

DIST = os.path.join(ROOT, os.environ.get("DIST", "dist"))
WORK = os.path.join(ROOT, os.environ.get("BUILD_RELEASE", "build-release"), "test")
JOBS = os.environ.get("JOBS") or str(os.cpu_count() or 2)
MESSAGES = test_package.MESSAGES
PLAYER_COUNT = 10  # the first, unnamed slot of twdata.dat counted


def run(args, **kwargs):
    """Runs a command, its output captured as bytes."""
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def project_version():
    checked = run([os.path.join(ROOT, "tools", "check-version.sh"), ROOT])
    if checked.returncode != 0:
        raise SystemExit(checked.stderr.decode())
    return checked.stdout.decode().strip()


VERSION = project_version()
ARCHES = ("amd64", "arm64", "armhf")
DEBS = {arch: "oskiver_%s_%s.deb" % (VERSION, arch) for arch in ARCHES}
ZIP = "oskiver-%s-windows-x64.zip" % VERSION
SOURCE = "oskiver-%s.tar.gz" % VERSION
DOWNLOADS = sorted(list(DEBS.values()) + [ZIP, SOURCE])

# How each package's programs are started here, and what their ELF header
# says: class (1: 32-bit, 2: 64-bit), machine, and flags that must be set.
TRIPLETS = {"arm64": "aarch64-linux-gnu", "armhf": "arm-linux-gnueabihf"}
QEMU = {"arm64": "qemu-aarch64", "armhf": "qemu-arm"}
ELF = {"amd64": (2, 62, 0), "arm64": (2, 183, 0), "armhf": (1, 40, 0x400)}  # 0x400: hard float
# The libraries of Debian's libc6 that a program may need.
LIBC6 = re.compile(r"^(libc\.so\.6|libm\.so\.6|ld-linux[-a-z0-9_]*\.so\.[0-9]+)$")


def clean_environment():
    """This process's environment without what would steer a build or test
    run started from here: the make levels and flags of the make that runs
    this test, and the black-box tests' and Wine's own variables."""
    return {k: v for k, v in os.environ.items()
            if not k.startswith(("OSKIVER", "WINE", "MAKE", "MFLAGS"))
            and k not in ("DIST", "BUILD_RELEASE", "JOBS", "DESTDIR", "FAKETIME", "LD_PRELOAD")}


def elf_header(path):
    """(class, machine, flags) of an ELF file (little-endian)."""
    with open(path, "rb") as f:
        head = f.read(52)
    if head[:4] != b"\x7fELF" or head[5] != 1:
        raise AssertionError("%s is no little-endian ELF file" % path)
    machine, = struct.unpack_from("<H", head, 18)
    flags, = struct.unpack_from("<I", head, 48 if head[4] == 2 else 36)
    return head[4], machine, flags


def needed_libraries(path):
    dump = run(["readelf", "-d", path], check=True).stdout.decode()
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dump)


class DownloadTest(unittest.TestCase):

    def setUp(self):
        missing = [name for name in DOWNLOADS + ["SHA256SUMS"]
                   if not os.path.isfile(os.path.join(DIST, name))]
        if missing:
            self.fail("%s lacks %s: make release first" % (DIST, ", ".join(missing)))

    def folder(self, prefix):
        """A new folder that every user can reach (the source archive's tests
        run programs as another user), removed after the test."""
        folder = tempfile.mkdtemp(prefix=prefix)
        os.chmod(folder, 0o755)
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return folder

    def post_in_new_game(self, start):
        """Runs oskiver-db build, oskiver F:-4 I:MSGS.DAT and oskiver-db posts
        --last 1 in a new game directory, start(program) giving the words
        that start a program, and checks what each wrote."""
        game = self.folder("oskiver-release-game-")
        with open(os.path.join(game, "messages.txt"), "w", encoding="utf-8") as f:
            f.write("# messages of the release test\n\n" + "\n".join(MESSAGES) + "\n")
        with open(os.path.join(game, "twdata.dat"), "wb") as f:
            f.write(harness.twdata(harness.players(PLAYER_COUNT)))

        def started(program, *args):
            return run([*start(program), *args], cwd=game, stdin=subprocess.DEVNULL, timeout=120)

        built = started("oskiver-db", "build", "messages.txt", "MSGS.DAT")
        self.assertEqual(built.returncode, 0, built.stderr)
        texts = [m.encode("ascii") for m in MESSAGES]
        with open(os.path.join(game, "MSGS.DAT"), "rb") as f:
            self.assertEqual(f.read(), harness.database(texts))

        posted = started("oskiver", "F:-4", "I:MSGS.DAT")
        self.assertEqual(posted.returncode, 0, posted.stdout)
        shown = posted.stdout
        self.assertTrue(shown.endswith(b"\r\nDone!\r\n"), shown)
        with open(os.path.join(game, "twsmf.dat"), "rb") as f:
            data = f.read()
        self.assertEqual(len(data), harness.RECORD, "twsmf.dat holds not exactly one record")
        record = harness.parse_record(data)
        number = int(re.search(rb"Opening MSGS\.DAT for Oskiver # +(-?\d+) \r\n", shown).group(1))
        recipient = int(re.search(rb"Sending Message To +: +(-?\d+) \r\n", shown).group(1))
        sender = int(re.search(rb"Sending Message From : +(-?\d+) \r\n", shown).group(1))
        self.assertIn(number, range(1, len(MESSAGES) + 1))
        self.assertEqual(record["text"], texts[number - 1].ljust(160, b" "))
        self.assertEqual((record["recipient"], record["sender"]), (recipient, sender))
        # A recipient is never 0 or 1, nor the last player; a random sender
        # may be anyone.
        self.assertIn(recipient, range(2, PLAYER_COUNT))
        self.assertIn(sender, range(0, PLAYER_COUNT))

        listed = started("oskiver-db", "posts", "--last", "1")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        time = record["time"][:record["time_length"]].decode().strip()
        date = record["date"][:record["date_length"]].decode()
        # Each number with the name twdata.dat gives it: players 2 on.
        def named(player):
            return "%d (Player%02d)" % (player, player) if player >= 2 else "%d" % player
        self.assertEqual(listed.stdout.decode(),
                         "post 1  to %s  from %s  on %s at %s\n  %s\n1 post in twsmf.dat\n"
                         % (named(recipient), named(sender), date, time, MESSAGES[number - 1]))

    def assert_version(self, start):
        told = run([*start("oskiver-db"), "--version"], stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual((told.returncode, told.stdout), (0, b"oskiver-db %s\n" % VERSION.encode()),
                         told.stderr)


class Checksums(DownloadTest):

    def test_sha256sums_names_every_download_and_holds(self):
        with open(os.path.join(DIST, "SHA256SUMS"), encoding="ascii") as f:
            lines = f.read().splitlines()
        named = [re.match(r"^[0-9a-f]{64}  (\S+)$", line) for line in lines]
        self.assertTrue(all(named), lines)
        self.assertEqual(sorted(m.group(1) for m in named), DOWNLOADS)
        self.assertEqual(sorted(os.listdir(DIST)), sorted(DOWNLOADS + ["SHA256SUMS"]))
        checked = run(["sha256sum", "-c", "SHA256SUMS"], cwd=DIST)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(sorted(checked.stdout.decode().splitlines()),
                         ["%s: OK" % name for name in DOWNLOADS])


class DebianPackages(DownloadTest):

    def start_in(self, root, arch):
        """The words that start a program of the unpacked package at root."""
        if arch == "amd64":
            return lambda program: [os.path.join(root, "usr", "bin", program)]
        qemu = shutil.which(QEMU[arch])
        self.assertIsNotNone(qemu, "%s is missing: apt-get install qemu-user" % QEMU[arch])
        return lambda program: [qemu, "-L", "/usr/" + TRIPLETS[arch],
                                os.path.join(root, "usr", "bin", program)]

    def test_each_package_runs_on_its_cpu(self):
        for arch in ARCHES:
            with self.subTest(arch):
                deb = os.path.join(DIST, DEBS[arch])
                fields = run(["dpkg-deb", "-f", deb, "Package", "Version", "Architecture",
                              "Depends"], check=True).stdout.decode()
                self.assertRegex(fields, r"^Package: oskiver\nVersion: %s\nArchitecture: %s\n"
                                 r"Depends: libc6 \(>= [0-9.]+\)\n$"
                                 % (re.escape(VERSION), arch))
                root = self.folder("oskiver-release-%s-" % arch)
                unpacked = run(["dpkg-deb", "-x", deb, root])
                self.assertEqual(unpacked.returncode, 0, unpacked.stderr)
                for program in ("oskiver", "oskiver-db"):
                    path = os.path.join(root, "usr", "bin", program)
                    elf_class, machine, flags = elf_header(path)
                    wanted_class, wanted_machine, wanted_flags = ELF[arch]
                    self.assertEqual((elf_class, machine, flags & wanted_flags),
                                     (wanted_class, wanted_machine, wanted_flags), path)
                    for library in needed_libraries(path):
                        self.assertRegex(library, LIBC6, "%s needs more than libc6" % path)
                start = self.start_in(root, arch)
                self.assert_version(start)
                self.post_in_new_game(start)


class InstalledPackage(test_package.PackageRoundTrip):
    """The package test's round trip (lintian, dpkg -i, a post with the
    installed programs, their black-box tests, the manual pages, dpkg -r),
    for the released amd64 package."""

    def build_package(self):
        deb = os.path.join(DIST, DEBS["amd64"])
        self.assertTrue(os.path.isfile(deb), "%s is missing: make release first" % deb)
        return deb


class WindowsZip(DownloadTest):

    def in_wine(self, *words):
        """The words that run a command in the release test's own Wine
        (tools/wine-run.sh): the command starts its Windows programs
        through $OSKIVER_RUNNER."""
        for tool in ("wine", "wineserver"):
            self.assertIsNotNone(shutil.which(tool), "%s is missing: apt-get install wine" % tool)
        os.makedirs(WORK, exist_ok=True)
        return [os.path.join(ROOT, "tools", "wine-run.sh"), WORK, *words]

    def test_the_unzipped_programs_run_under_wine(self):
        folder = self.folder("oskiver-release-zip-")
        unzipped = run(["unzip", "-q", os.path.join(DIST, ZIP)], cwd=folder)
        self.assertEqual(unzipped.returncode, 0, unzipped.stderr)
        top = os.path.join(folder, ZIP[:-len(".zip")])
        self.assertEqual(os.listdir(folder), [os.path.basename(top)])
        self.assertEqual(sorted(os.listdir(top)),
                         ["README.txt", "oskiver-db.exe", "oskiver-db.txt", "oskiver.exe",
                          "oskiver.txt", "tw2002.bat"])
        with open(os.path.join(top, "oskiver.txt"), "rb") as f:
            self.assertRegex(f.read(), rb"\r\noskiver %s +\S+ +OSKIVER\(1\)\r\n$"
                             % re.escape(VERSION.encode()))
        # The prefix is made, if need be, before any output is kept.
        made = run(self.in_wine("true"), stdin=subprocess.DEVNULL, timeout=300)
        self.assertEqual(made.returncode, 0, made.stdout + made.stderr)

        def start(program):
            return self.in_wine("sh", "-c", 'exec $OSKIVER_RUNNER "$@"', "sh",
                                os.path.join(top, program + ".exe"))
        self.assert_version(start)
        self.post_in_new_game(start)


class SourceArchive(DownloadTest):

    def members(self):
        with tarfile.open(os.path.join(DIST, SOURCE)) as archive:
            return archive.getmembers()

    def test_every_member_lies_in_the_top_folder(self):
        top = "oskiver-%s" % VERSION
        members = self.members()
        outside = [m.name for m in members if m.name != top and not m.name.startswith(top + "/")]
        self.assertEqual(outside, [])
        names = {m.name for m in members}
        for wanted in ("Makefile", "CMakeLists.txt", "packaging/deb/changelog", "src", "tests",
                       "tools/install-deps.sh"):
            self.assertIn(top + "/" + wanted, names)
        self.assertEqual({(m.uid, m.gid) for m in members}, {(0, 0)})

    def test_it_builds_and_passes_its_tests_in_a_new_folder(self):
        folder = self.folder("oskiver-release-source-")
        unpacked = run(["tar", "-xzf", os.path.join(DIST, SOURCE)], cwd=folder)
        self.assertEqual(unpacked.returncode, 0, unpacked.stderr)
        tree = os.path.join(folder, "oskiver-%s" % VERSION)
        self.assertFalse(os.path.exists(os.path.join(tree, ".git")))
        # The first make as in a packager's build root, where nothing may be
        # fetched: the tools are here, so it checks them and installs nothing.
        for target, settings in (("all", ["NO_INSTALL=1"]), ("test", [])):
            sys.stderr.write("\n== make %s in %s\n" % (" ".join([target, *settings]), tree))
            sys.stderr.flush()
            made = subprocess.run(["make", target, "JOBS=" + JOBS, *settings], cwd=tree,
                                  env=clean_environment(), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            output = made.stdout.decode(errors="replace")
            self.assertEqual(made.returncode, 0, "make %s in the unpacked source failed:\n%s"
                             % (target, output[-20000:]))
            if settings:
                self.assertNotIn("install-deps", output)


class Reproducible(DownloadTest):

    def commit(self):
        with gzip.open(os.path.join(DIST, SOURCE)) as archive:
            found = run(["git", "get-tar-commit-id"], input=archive.read(64 * 1024))
        self.assertEqual(found.returncode, 0, "the source archive names no commit")
        return found.stdout.decode().strip()

    def test_a_new_clone_at_another_time_makes_the_same_release(self):
        commit = self.commit()
        known = run(["git", "-C", ROOT, "cat-file", "-e", commit + "^{commit}"])
        self.assertEqual(known.returncode, 0,
                         "%s was made from commit %s, which %s does not hold" % (DIST, commit, ROOT))
        clone = os.path.join(self.folder("oskiver-reproduce-"), "another", "clone")
        cloned = run(["git", "clone", "--quiet", "--no-checkout", ROOT, clone])
        self.assertEqual(cloned.returncode, 0, cloned.stderr)
        checked_out = run(["git", "-C", clone, "checkout", "--quiet", "--detach", commit])
        self.assertEqual(checked_out.returncode, 0, checked_out.stderr)

        faketime = shutil.which("faketime")
        self.assertIsNotNone(faketime, "faketime is missing: apt-get install faketime")
        env = dict(clean_environment(), TZ="America/St_Johns", LANG="C.UTF-8")
        made = subprocess.run(
            ["sh", "-c", 'umask 002 && exec "$@"', "sh", faketime, "-f", "+1d",
             "make", "release", "JOBS=" + JOBS],
            cwd=clone, env=env, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(made.returncode, 0, "make release in the new clone failed:\n%s"
                         % made.stdout.decode(errors="replace")[-20000:])
        self.assertIn(b"release: oskiver %s from %s" % (VERSION.encode(), commit.encode()),
                      made.stdout)
        differing = []
        for name in DOWNLOADS + ["SHA256SUMS"]:
            with open(os.path.join(DIST, name), "rb") as ours, \
                    open(os.path.join(clone, "dist", name), "rb") as theirs:
                if ours.read() != theirs.read():
                    differing.append(name)
        self.assertEqual(differing, [], "not the same bytes from the new clone")


if __name__ == "__main__":
    unittest.main(verbosity=2)

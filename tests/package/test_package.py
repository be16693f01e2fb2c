#!/usr/bin/env python3
"""The Debian package's round trip, on this machine, as root.

Builds the package with `make package`, checks it with lintian (no error),
installs it with `dpkg -i`, builds a message database with the installed
oskiver-db in a new game directory and posts one message there with the
installed oskiver, runs the black-box tests of the run and of oskiver-db
against the installed programs, finds both manual pages with `man -w`,
verifies the systemd units with `systemd-analyze verify` (and those of an
install under /usr/local, staged), finds both bash completions, removes the
package with `dpkg -r` and checks that none of its files is left.

It installs into the machine's own /usr, so it refuses to start when the
package is installed already or a file of it exists: it removes only what
it installed itself.
"""
import gzip
import os
import pwd
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("BUILD", "build")
BUILD_DEB = os.environ.get("BUILD_DEB", "build-deb")
RECORD = 186
MESSAGE = 160

# The commands the round trip uses, with the Debian package that brings each.
TOOLS = {
    "make": "make",
    "dpkg": "dpkg",
    "dpkg-deb": "dpkg",
    "dpkg-query": "dpkg",
    "dpkg-shlibdeps": "dpkg-dev",
    "lintian": "lintian",
    "man": "man-db",
    "bash": "bash",
    "systemd-analyze": "systemd",
    "cmake": "cmake",
    "logrotate": "logrotate",
    "setpriv": "util-linux",
    "unshare": "util-linux",
}
# The seccomp binding of the system's own python3 (python3-seccomp), which
# builds the service's system-call filter around a run.
SYSTEM_PYTHON = "/usr/bin/python3"
CALL_FILTER = os.path.join(ROOT, "tests", "package", "system_call_filter.py")
EXAMPLES = "/usr/share/doc/oskiver/examples"
UNITS = "/usr/lib/systemd/system"
COMPLETIONS = "/usr/share/bash-completion/completions"
COMPLETION = COMPLETIONS + "/oskiver-db"

MESSAGES = [
    "Your cargo holds are empty again, pilot.",
    "The Federation is watching sector 1.",
    "Meet me at the StarDock, bring fighters.",
]


# The capabilities a unit's bounding set may name, by number.
CAPABILITIES = {"CAP_CHOWN": 0, "CAP_DAC_OVERRIDE": 1, "CAP_DAC_READ_SEARCH": 2, "CAP_FOWNER": 3,
                "CAP_SETGID": 6, "CAP_SETUID": 7}

# The mounts of the service's ProtectSystem=strict, ReadWritePaths=%f (the
# game, $1), ProtectHome=read-only, ProtectKernelTunables= and
# ProtectControlGroups= (every mount read-only but /dev and /proc; /proc/sys
# too), PrivateTmp=, PrivateDevices= (a /dev of the plain devices) and
# ProtectProc=invisible with ProcSubset=pid (which leaves /proc/sys out),
# made in the mount namespace of `unshare --mount`; then the rest of the
# command line runs in the game with systemd's UMask=0022.
SANDBOX = r"""
set -e
game=$1; shift
for point in $(awk '{print $5}' /proc/self/mountinfo | sort -u); do
  case $point in /dev|/dev/*|/proc|/proc/*) continue ;; esac
  mount -n -o remount,bind,ro "$point"
done
mount -n --bind "$game" "$game"
mount -n -o remount,bind,rw "$game"
for tmp in /tmp /var/tmp; do mount -n -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$tmp"; done
devices=$(mktemp -d)
mount -n -t tmpfs -o mode=755,nosuid tmpfs "$devices"
for device in null zero full random urandom tty; do
  touch "$devices/$device"
  mount -n --bind "/dev/$device" "$devices/$device"
done
ln -s /proc/self/fd "$devices/fd"
mount -n --move "$devices" /dev
rmdir "$devices"
mount -n -t proc -o hidepid=invisible,subset=pid,nosuid,nodev,noexec proc /proc
umask 022
cd "$game"
exec "$@"
"""


def run(args, **kwargs):
    """Runs a command, its output captured as text."""
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(oskiver VERSION ([0-9.]+)", f.read(), re.M)
    if not found:
        raise AssertionError("CMakeLists.txt has no project(oskiver VERSION ...) line")
    return found.group(1)


def package_status():
    """dpkg's status of oskiver ("not-installed" when dpkg does not know it)."""
    query = run(["dpkg-query", "-W", "-f=${db:Status-Status}", "oskiver"])
    return query.stdout.strip() if query.returncode == 0 else "not-installed"


def package_paths(deb):
    """The paths the package holds, from `dpkg -c`, directories ending in /."""
    listing = run(["dpkg", "-c", deb])
    if listing.returncode != 0:
        raise AssertionError(f"dpkg -c {deb} failed:\n{listing.stderr}")
    paths = []
    for line in listing.stdout.splitlines():
        name = line.split(None, 5)[5].split(" -> ")[0]
        if name.startswith("./"):
            name = name[1:]
        if name != "/":
            paths.append(name)
    return paths


def twdata(names):
    """A twdata.dat with the given players in name blocks 2 on, then the
    "Player Record" entry that ends the list."""
    data = bytearray(252)
    for name in names + [b"Player Record"]:
        block = bytes([len(name)]) + name.ljust(41, b" ")
        data += block.ljust(126, b"\0")
    return bytes(data)


class PackageRoundTrip(unittest.TestCase):

    def setUp(self):
        missing = sorted({package for tool, package in TOOLS.items()
                          if shutil.which(tool) is None})
        if missing:
            self.fail("missing " + ", ".join(t for t in TOOLS if shutil.which(t) is None)
                      + "; install with: apt-get install " + " ".join(missing))
        if os.geteuid() != 0:
            self.fail("the package test installs into /usr: run it as root")
        if run([SYSTEM_PYTHON, "-c", "import seccomp"]).returncode != 0:
            self.fail(f"{SYSTEM_PYTHON} has no seccomp module; install with: apt-get install "
                      "python3-seccomp")
        status = package_status()
        if status != "not-installed":
            self.fail(f"the package oskiver is on this machine already (dpkg status "
                      f"{status!r}); the test removes only what it installs itself, so "
                      f"it does not start: remove it first (dpkg -r oskiver)")
        self.installed = False
        self.addCleanup(self.remove_if_installed)

    def remove_if_installed(self):
        # A test that failed half-way still takes back what it installed.
        if self.installed and package_status() != "not-installed":
            run(["dpkg", "--purge", "oskiver"])

    def build_package(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.strip()
        deb = os.path.join(ROOT, BUILD, f"oskiver_{project_version()}_{arch}.deb")
        if os.path.exists(deb):
            os.remove(deb)
        made = run(["make", "-C", ROOT, "package", f"BUILD={BUILD}"])
        self.assertEqual(made.returncode, 0,
                         f"make package failed:\n{made.stdout}\n{made.stderr}")
        self.assertTrue(os.path.isfile(deb), f"make package did not give {deb}")
        return deb

    def check_lintian(self, deb):
        checked = run(["lintian", "--fail-on", "error", deb])
        report = checked.stdout + checked.stderr
        sys.stderr.write(f"lintian {os.path.basename(deb)}:\n{report or '(nothing)'}\n")
        errors = [line for line in report.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], "lintian reports errors")
        self.assertEqual(checked.returncode, 0, f"lintian failed:\n{report}")

    def check_hardening(self):
        # Whatever the build links the programs with, what Debian's build
        # flags give stays: read-only relocations bound at load, a position-
        # independent program, the stack protector.
        for program in ("/usr/bin/oskiver", "/usr/bin/oskiver-db"):
            dump = run(["readelf", "-W", "-h", "-l", "-d", "--dyn-syms", program])
            self.assertEqual(dump.returncode, 0, dump.stderr)
            text = dump.stdout
            self.assertRegex(text, r"Type:\s+DYN", f"{program} is not position-independent")
            self.assertRegex(text, r"\(FLAGS_1\)\s+Flags:.*\bNOW\b.*\bPIE\b",
                             f"{program} lacks the flags NOW and PIE")
            self.assertRegex(text, r"\(FLAGS\)\s+BIND_NOW", f"{program} is not bound at load")
            self.assertRegex(text, r"\bGNU_RELRO\b", f"{program} has no read-only relocations")
            self.assertRegex(text, r"\b__stack_chk_fail\b", f"{program} has no stack protector")

    def post_in_new_game(self):
        game = tempfile.mkdtemp(prefix="oskiver-package-")
        self.addCleanup(shutil.rmtree, game, ignore_errors=True)
        with open(os.path.join(game, "messages.txt"), "w", encoding="utf-8") as f:
            f.write("# messages of the package test\n\n" + "\n".join(MESSAGES) + "\n")
        with open(os.path.join(game, "twdata.dat"), "wb") as f:
            f.write(twdata([b"Ajax", b"Lyra", b"Corvus"]))

        built = run(["/usr/bin/oskiver-db", "build", "messages.txt", "MSGS.DAT"], cwd=game,
                    stdin=subprocess.DEVNULL)
        self.assertEqual(built.returncode, 0, f"oskiver-db build failed:\n{built.stderr}")
        with open(os.path.join(game, "MSGS.DAT"), "rb") as f:
            database = f.read()
        texts = [m.encode("ascii").ljust(MESSAGE, b" ") for m in MESSAGES]
        self.assertEqual(database, b"".join(texts))

        posted = subprocess.run(["/usr/bin/oskiver", "F:-4", "I:MSGS.DAT"], cwd=game,
                                stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(posted.returncode, 0,
                         f"oskiver F:-4 I:MSGS.DAT failed:\n{posted.stdout!r}")
        with open(os.path.join(game, "twsmf.dat"), "rb") as f:
            record = f.read()
        self.assertEqual(len(record), RECORD, "twsmf.dat does not hold exactly one record")
        self.assertIn(record[1:1 + MESSAGE], texts, "the posted text is none of the database's")

    def check_blackbox_suite(self):
        # The package is built with Debian's hardening flags and stripped: the
        # installed programs must write the same bytes as the tested build.
        env = dict(os.environ, OSKIVER="/usr/bin/oskiver", OSKIVER_DB="/usr/bin/oskiver-db",
                   OSKIVER_COMPLETION=COMPLETION)
        suite = run([sys.executable, "-m", "unittest", "-v", "test_run", "test_db", "test_help",
                     "test_players", "test_export", "test_check", "test_completion"],
                    cwd=os.path.join(ROOT, "tests", "blackbox"), env=env)
        self.assertEqual(suite.returncode, 0,
                         f"the black-box runs of the installed programs failed:\n{suite.stderr}")
        # Those suites skip only what the machine forbids, which never holds in CI.
        skipped = [line for line in suite.stderr.splitlines() if " skipped " in line]
        if skipped:
            sys.stderr.write("black-box runs skipped on this machine:\n" + "\n".join(skipped) + "\n")
        if os.environ.get("CI"):
            self.assertEqual(skipped, [], "black-box runs of the installed programs were skipped in CI")

    def check_description(self, deb):
        """The package's Description and changelog name every command of
        oskiver-db, as its --help lists them."""
        helped = run(["/usr/bin/oskiver-db", "--help"]).stdout
        listed = helped.split("\nCommands:\n", 1)[1].split("\n\n", 1)[0]
        commands = re.findall(r"(?m)^  ([a-z]+)\b", listed)
        self.assertGreaterEqual(len(commands), 5, helped)
        description = run(["dpkg-deb", "-f", deb, "Description"]).stdout
        with gzip.open("/usr/share/doc/oskiver/changelog.gz", "rt", encoding="utf-8") as f:
            changelog = f.read()
        for command in commands:
            self.assertRegex(description, r"\b%s\b" % command, "the package's Description")
            self.assertRegex(changelog, r"\b%s\b" % command, "the package's changelog")

    def check_manual_pages(self):
        env = {k: v for k, v in os.environ.items() if k != "MANPATH"}
        for page in ("oskiver", "oskiver-db"):
            found = run(["man", "-w", page], env=env)
            self.assertEqual(found.returncode, 0, f"man -w {page} failed:\n{found.stderr}")
            self.assertEqual(found.stdout.strip(), f"/usr/share/man/man1/{page}.1.gz")
            # FILES names the completion where the package puts it.
            with gzip.open(found.stdout.strip(), "rt", encoding="utf-8") as f:
                self.assertIn(f"\n.I \\%{COMPLETIONS}/{page}\n", f.read())

    def verify_units(self, units, prefix, *options, env=None):
        """systemd-analyze verify of an instance of each template in the
        folder `units`, named after a game directory as the units' own
        instructions make it; the service must start the programs of
        `prefix` through oskiver-db log."""
        instances = tempfile.mkdtemp(prefix="oskiver-units-")
        self.addCleanup(shutil.rmtree, instances, ignore_errors=True)
        copies = []
        for kind in ("service", "timer"):
            copy = os.path.join(instances, f"oskiver@bbs-tw2002.{kind}")
            shutil.copyfile(os.path.join(units, f"oskiver@.{kind}"), copy)
            copies.append(copy)
        verified = run(["systemd-analyze", "verify", *options, *copies], env=env)
        # Unknown keys and the like are only warnings: any word is a fault.
        self.assertEqual((verified.returncode, verified.stdout + verified.stderr), (0, ""),
                         f"systemd-analyze verify of the units in {units}")
        # The README's drop-ins, each as systemctl edit would save it, over
        # the unit found in the folder of the copies.
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            dropins = re.findall(r"\n\n((?:    \[Service\]\n)(?:    \S.*\n)+)", f.read())
        self.assertNotEqual(dropins, [], "the README's drop-in examples")
        folder = os.path.join(instances, "oskiver@.service.d")
        os.mkdir(folder)
        for number, dropin in enumerate(dropins):
            with open(os.path.join(folder, f"{number}.conf"), "w", encoding="utf-8") as f:
                f.write(re.sub(r"(?m)^    ", "", dropin))
            edited = run(["systemd-analyze", "verify", *options, "oskiver@bbs-tw2002.service"],
                         env=dict(env or os.environ, SYSTEMD_UNIT_PATH=instances + ":"))
            self.assertEqual((edited.returncode, edited.stdout + edited.stderr), (0, ""),
                             f"systemd-analyze verify with the README's drop-in:\n{dropin}")
            os.remove(os.path.join(folder, f"{number}.conf"))
        with open(os.path.join(units, "oskiver@.service"), encoding="utf-8") as f:
            service = f.read()
        start = (f"ExecStart=/bin/sh -c '{prefix}/bin/oskiver F:-4 I:MSGS.DAT | "
                 f"{prefix}/bin/oskiver-db log'")
        for line in ("WorkingDirectory=%f", start, "StandardOutput=journal"):
            self.assertIn("\n" + line + "\n", service)
        # Every path the unit's instructions name is of this prefix.
        named = set(re.findall(r"(/[a-z/]+/)oskiver", service))
        self.assertEqual(named, {f"{prefix}/bin/"}, "paths the service names")
        with open(os.path.join(units, "oskiver@.timer"), encoding="utf-8") as f:
            self.assertRegex(f.read(), r"\nRandomizedDelaySec=\d+")

    def check_service_hardening(self):
        """The installed service's hardening: its exposure as systemd-analyze
        security rates it offline, and each restriction it sets reproduced
        around a real run of its ExecStart= (no systemd is started): the
        mounts of ProtectSystem=strict, ReadWritePaths=%f, ProtectHome=
        read-only, PrivateTmp=, PrivateDevices=, ProtectKernelTunables=,
        ProtectControlGroups= and ProtectProc=/ProcSubset= in a mount
        namespace of its own, PrivateNetwork=, PrivateIPC= and
        ProtectHostname= as namespaces, CapabilityBoundingSet= and
        NoNewPrivileges= with setpriv, and SystemCallFilter= with
        SystemCallArchitectures=native as a seccomp filter of the calls
        systemd-analyze lists, MemoryDenyWriteExecute= and
        RestrictAddressFamilies= as its argument rules.  The run posts in a
        game under /home, as root acting as the directory's owner and as the
        owner itself (User=).  What this cannot show is systemd's own set of
        mounts and filters (its inaccessible paths, IPAddressDeny='s packet
        filter, the argument filters of RestrictNamespaces=,
        LockPersonality=, RestrictRealtime=, RestrictSUIDSGID=): only a real
        systemd shows those."""
        with open(os.path.join(UNITS, "oskiver@.service"), encoding="utf-8") as f:
            service = f.read()
        settings = {}
        for line in service.splitlines():
            if "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                settings[key] = value

        # The rating, offline, of an instance as the timer starts it.
        instances = tempfile.mkdtemp(prefix="oskiver-security-")
        self.addCleanup(shutil.rmtree, instances, ignore_errors=True)
        instance = os.path.join(instances, "oskiver@bbs-tw2002.service")
        shutil.copyfile(os.path.join(UNITS, "oskiver@.service"), instance)
        rated = run(["systemd-analyze", "security", "--offline=true", "--no-pager", instance])
        sys.stderr.write(rated.stdout.splitlines()[-1] + "\n" if rated.stdout else rated.stderr)
        level = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", rated.stdout)
        self.assertIsNotNone(level, rated.stdout + rated.stderr)
        self.assertLessEqual(float(level.group(1)), 2.0, rated.stdout)
        # What breaks a run stays out: the switch to the owner, its calls, games
        # under /home, the mode of a new twsmf.dat.
        for key in ("PrivateUsers", "UMask", "DynamicUser"):
            self.assertNotIn(key, settings)
        self.assertEqual(settings.get("ProtectHome"), "read-only")
        self.assertNotIn("~", settings["SystemCallFilter"])
        expected = {"ProtectSystem": "strict", "ReadWritePaths": "%f", "PrivateTmp": "yes",
                    "PrivateDevices": "yes", "PrivateNetwork": "yes", "PrivateIPC": "yes",
                    "ProtectHostname": "yes", "NoNewPrivileges": "yes",
                    "ProtectKernelTunables": "yes", "ProtectControlGroups": "yes",
                    "ProtectProc": "invisible", "ProcSubset": "pid",
                    "SystemCallArchitectures": "native", "MemoryDenyWriteExecute": "yes",
                    "RestrictAddressFamilies": "AF_UNIX"}
        self.assertEqual({k: settings.get(k) for k in expected}, expected,
                         "the restrictions reproduced below")

        owner = pwd.getpwnam("nobody")
        game = tempfile.mkdtemp(prefix="oskiver-hardened-", dir="/home")
        other = tempfile.mkdtemp(prefix="oskiver-other-", dir="/home")
        for directory in (game, other):
            self.addCleanup(shutil.rmtree, directory, ignore_errors=True)
        os.chown(game, owner.pw_uid, owner.pw_gid)
        with open(os.path.join(game, "twdata.dat"), "wb") as f:
            f.write(twdata([b"Ajax", b"Lyra", b"Corvus"]))
        with open(os.path.join(game, "MSGS.DAT"), "wb") as f:
            f.write(b"".join(m.encode("ascii").ljust(MESSAGE, b" ") for m in MESSAGES))
        for name in ("twdata.dat", "MSGS.DAT"):
            os.chown(os.path.join(game, name), owner.pw_uid, owner.pw_gid)

        bounding = "-all," + ",".join(
            "+" + c.lower().removeprefix("cap_") for c in settings["CapabilityBoundingSet"].split())
        mask = sum(1 << CAPABILITIES[c] for c in settings["CapabilityBoundingSet"].split())

        # The filter's source goes in as an argument: the sandbox's own /tmp
        # hides a checkout that lies below it.
        with open(CALL_FILTER, encoding="utf-8") as f:
            call_filter = f.read()

        def sandboxed(command, user=()):
            # The namespaces first, the mounts in them, then who runs, its
            # bounding set and no new privileges, and last the filter.
            return run(["unshare", "--mount", "--net", "--ipc", "--uts",
                        "sh", "-c", SANDBOX, "sandbox", game,
                        "setpriv", *user, "--bounding-set", bounding, "--no-new-privs",
                        SYSTEM_PYTHON, "-c", call_filter, "--deny-write-execute",
                        "--address-family", settings["RestrictAddressFamilies"],
                        settings["SystemCallFilter"], "--",
                        *command], cwd=game, stdin=subprocess.DEVNULL)

        start = shlex.split(settings["ExecStart"])
        as_owner = ("--reuid", str(owner.pw_uid), "--regid", str(owner.pw_gid), "--init-groups")
        posts = 0
        for who, user in (("root, acting as the directory's owner", ()), ("User=nobody", as_owner)):
            with self.subTest(who):
                posted = sandboxed(start, user)
                self.assertEqual(posted.returncode, 0, f"{posted.stdout}\n{posted.stderr}")
                posts += 1
                path = os.path.join(game, "twsmf.dat")
                self.assertEqual(os.path.getsize(path), posts * RECORD)
                self.assertEqual(os.stat(path).st_uid, owner.pw_uid, "twsmf.dat's owner")
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o644, "a new twsmf.dat's mode")
                # oskiver-db log's dated line, after the run's output.
                self.assertRegex(posted.stdout.splitlines()[-1], r"^\d{4}-\d\d-\d\d ")

                # Each restriction is in force around the run: what it keeps
                # the run from doing fails, in the same sandbox.
                status = sandboxed(["cat", "/proc/self/status"], user).stdout
                self.assertIn("NoNewPrivs:\t1\n", status)
                self.assertIn("Seccomp:\t2\n", status)
                self.assertIn("CapBnd:\t%016x\n" % mask, status)
                # Every mount read-only but the game, /tmp, /var/tmp, /dev and /proc.
                mounts = sandboxed(["cat", "/proc/self/mountinfo"], user).stdout.splitlines()
                writable = sorted({fields[4] for fields in map(str.split, mounts)
                                   if not fields[5].startswith("ro")
                                   and not fields[4].startswith(("/dev", "/proc"))})
                self.assertEqual(writable, sorted([game, "/tmp", "/var/tmp"]))
                probes = [
                    ("the system read-only", ["touch", "/usr/oskiver-probe"], 1),
                    ("other homes read-only", ["touch", os.path.join(other, "probe")], 1),
                    ("its own /tmp", ["sh", "-c", "test -z \"$(ls -A /tmp)\""], 0),
                    ("a /dev of its own", ["sh", "-c", "test \"$(ls /dev | tr '\\n' ' ')\" = "
                                           "'fd full null random tty urandom zero '"], 0),
                    ("no network but lo", ["sh", "-c", "test $(tail -n +3 /proc/self/net/dev "
                                           "| wc -l) = 1"], 0),
                    ("no /proc/sys", ["test", "!", "-e", "/proc/sys/kernel"], 0),
                    # Exit code 3 for the refusal the restriction gives.
                    ("no memory writable and executable",
                     [SYSTEM_PYTHON, "-c", "import errno, mmap\ntry:\n mmap.mmap(-1, 4096, "
                      "prot=mmap.PROT_WRITE | mmap.PROT_EXEC)\nexcept OSError as e:\n "
                      "exit(3 if e.errno == errno.EPERM else 4)"], 3),
                    ("no socket but AF_UNIX",
                     [SYSTEM_PYTHON, "-c", "import errno, socket\nsocket.socket(socket.AF_UNIX)"
                      "\ntry:\n socket.socket(socket.AF_INET)\nexcept OSError as e:\n "
                      "exit(3 if e.errno == errno.EAFNOSUPPORT else 4)"], 3),
                    # A call outside the group (mount) kills the process.
                    ("the system-call filter", ["mount", "-t", "tmpfs", "none", "/mnt"],
                     -signal.SIGSYS),
                ]
                for what, probe, code in probes:
                    self.assertEqual(sandboxed(probe, user).returncode, code, what)
                self.assertEqual(os.listdir(other), [])

    def check_systemd_units(self):
        self.verify_units(UNITS, "/usr")
        with open(os.path.join(EXAMPLES, "crontab"), encoding="utf-8") as f:
            crontab = f.read()
        self.assertIn(" /usr/bin/oskiver F:-4 I:MSGS.DAT 2>&1 | "
                      "/usr/bin/oskiver-db log --to oskiver.log ||", crontab)

    def check_logrotate(self):
        # The snippet as its instructions say to use it: the game directory
        # and its owner put in (here a folder of root's), forced once.
        game = tempfile.mkdtemp(prefix="oskiver-logrotate-")
        self.addCleanup(shutil.rmtree, game, ignore_errors=True)
        with open(os.path.join(EXAMPLES, "logrotate"), encoding="utf-8") as f:
            snippet = f.read()
        self.assertIn("/bbs/tw2002/oskiver.log {", snippet)
        config = os.path.join(game, "oskiver.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(snippet.replace("/bbs/tw2002", game).replace("su bbs bbs", "su root root"))
        log = os.path.join(game, "oskiver.log")
        with open(log, "wb") as f:
            f.write(b"x" * (1 << 20) + b"\n")
        rotated = run(["logrotate", "-s", os.path.join(game, "state"), config])
        self.assertEqual(rotated.returncode, 0, rotated.stderr)
        self.assertEqual(sorted(n for n in os.listdir(game) if n.startswith("oskiver.log")),
                         ["oskiver.log.1"], "a log past 1 MB is turned over, no new one made")

    def check_local_install(self):
        # The same build installed under /usr/local, as make install puts it
        # there (staged: nothing of it reaches the machine's /usr/local).
        stage = tempfile.mkdtemp(prefix="oskiver-local-")
        self.addCleanup(shutil.rmtree, stage, ignore_errors=True)
        installed = run(["cmake", "--install", os.path.join(ROOT, BUILD_DEB), "--prefix", "/usr/local"],
                        env=dict(os.environ, DESTDIR=stage))
        self.assertEqual(installed.returncode, 0, installed.stderr)
        local = stage + "/usr/local"
        for program in ("oskiver", "oskiver-db"):
            self.assertTrue(os.access(f"{local}/bin/{program}", os.X_OK))
        # As the README says: the prefix's manual pages found through MANPATH.
        self.verify_units(local + "/lib/systemd/system", "/usr/local",
                          env=dict(os.environ, MANPATH=local + "/share/man:"))
        for page in ("oskiver", "oskiver-db"):
            with open(f"{local}/share/man/man1/{page}.1", encoding="utf-8") as f:
                self.assertIn(f"\n.I \\%/usr/local/share/bash-completion/completions/{page}\n",
                              f.read())
        with open(f"{local}/share/doc/oskiver/examples/crontab", encoding="utf-8") as f:
            self.assertIn(" /usr/local/bin/oskiver F:-4 I:MSGS.DAT 2>&1 | "
                          "/usr/local/bin/oskiver-db log --to oskiver.log ||", f.read())

    def check_completion(self):
        for program, function in (("oskiver", "_oskiver"), ("oskiver-db", "_oskiver_db")):
            completion = run(["bash", "--norc", "-c",
                              f"source {COMPLETIONS}/{program}; complete -p {program}"])
            self.assertEqual(completion.stdout, f"complete -F {function} {program}\n",
                             completion.stderr)

    def test_builds_installs_runs_and_removes(self):
        deb = self.build_package()
        self.check_lintian(deb)

        paths = package_paths(deb)
        for wanted in ("/usr/bin/oskiver", "/usr/bin/oskiver-db",
                       "/usr/share/man/man1/oskiver.1.gz", "/usr/share/man/man1/oskiver-db.1.gz",
                       "/usr/share/doc/oskiver/copyright", "/usr/share/doc/oskiver/changelog.gz",
                       f"{UNITS}/oskiver@.service", f"{UNITS}/oskiver@.timer",
                       f"{EXAMPLES}/crontab", f"{EXAMPLES}/logrotate",
                       f"{COMPLETIONS}/oskiver", COMPLETION):
            self.assertIn(wanted, paths)
        files = [p for p in paths if not p.endswith("/")]
        present = [p for p in files if os.path.lexists(p)]
        if present:
            self.fail("files of the package exist on this machine already, from elsewhere: "
                      + ", ".join(present) + "; the test does not overwrite them")
        # Directories such as /usr/bin are there before and stay; the rest
        # (/usr/share/doc/oskiver) must go with the package.
        new_paths = [p for p in paths if not os.path.lexists(p.rstrip("/"))]

        self.installed = True
        installed = run(["dpkg", "-i", deb])
        self.assertEqual(installed.returncode, 0, f"dpkg -i failed:\n{installed.stderr}")
        self.assertEqual(package_status(), "installed")
        for path in files:
            self.assertTrue(os.path.isfile(path), f"{path} was not installed")

        self.check_hardening()
        self.post_in_new_game()
        self.check_description(deb)
        self.check_blackbox_suite()
        self.check_manual_pages()
        self.check_systemd_units()
        self.check_service_hardening()
        self.check_local_install()
        self.check_logrotate()
        self.check_completion()

        removed = run(["dpkg", "-r", "oskiver"])
        self.assertEqual(removed.returncode, 0, f"dpkg -r oskiver failed:\n{removed.stderr}")
        self.assertEqual(package_status(), "not-installed")
        left = [p for p in new_paths if os.path.lexists(p.rstrip("/"))]
        self.assertEqual(left, [], "files of the package are left after dpkg -r")


if __name__ == "__main__":
    unittest.main(verbosity=2)

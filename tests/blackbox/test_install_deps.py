"""tools/install-deps.sh on a machine that lacks tools: its PATH is a
directory of links to this machine's programs without the hidden ones, and
its file checks look under a directory that does not exist.  An unprivileged
user is told the one apt-get command to run; root (or a user with a
passwordless sudo) gets apt-get called with the missing packages, here a
stand-in that records its calls and lays down what it was asked for."""
import os
import subprocess
import unittest

from harness import GameTest, link_programs, reachable_copy

SCRIPT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..",
                                      "tools", "install-deps.sh"))
# Hidden from the script in every case; apt-get and sudo are stand-ins or absent.
HIDDEN = {"tmux", "s390x-linux-gnu-g++", "qemu-s390x", "apt-get", "sudo"}
# What the script then misses: the hidden tools, and the files it looks for.
NATIVE_MISSING = ["libgtest-dev", "tmux", "libfaketime"]
S390X_MISSING = NATIVE_MISSING + ["g++-s390x-linux-gnu", "qemu-user", "googletest"]

# Records each call, and on an install makes the missing tools and files
# appear, as the packages would.
APT_GET = r'''#!/bin/sh
echo "apt-get $* [$DEBIAN_FRONTEND]" >>"{log}"
if [ "$1" = install ]; then
  printf '#!/bin/sh\n' >"{bin}/tmux" && chmod 755 "{bin}/tmux"
  mkdir -p "{root}/usr/include/gtest" "{root}/usr/lib/x86_64-linux-gnu/faketime"
  : >"{root}/usr/include/gtest/gtest.h"
  : >"{root}/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
fi
'''
# A sudo that lets everyone do anything without a password.
SUDO = r'''#!/bin/sh
echo "sudo $*" >>"{log}"
[ "$1" = -n ] && shift
exec "$@"
'''


class InstallDeps(GameTest):

    def setUp(self):
        super().setUp()
        # User 65534 runs the script in some cases: it must be able to
        # write the log and what the stand-in apt-get lays down.
        os.chmod(self.dir, 0o777)
        self.bin, self.root, self.log = self.path("bin"), self.path("nothing"), self.path("log")
        os.mkdir(self.bin, 0o777)
        os.chmod(self.bin, 0o777)
        link_programs(self.bin, HIDDEN)
        self.stand_in("apt-get", APT_GET)
        with open(self.log, "w"):
            pass
        os.chmod(self.log, 0o666)
        self.bash = self.require("bash", "bash")

    def stand_in(self, name, text):
        with open(os.path.join(self.bin, name), "w") as f:
            f.write(text.format(log=self.log, bin=self.bin, root=self.root))
        os.chmod(os.path.join(self.bin, name), 0o755)

    def run_script(self, *groups, prefix=()):
        env = {"PATH": self.bin, "OSKIVER_DEPS_ROOT": self.root, "LANG": "C"}
        script = reachable_copy(SCRIPT) if self.other_user else SCRIPT
        return subprocess.run([*prefix, self.bash, script, *groups], env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)

    def calls(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def test_an_unprivileged_user_is_told_the_one_command(self):
        prefix = self.as_nobody(reachable_copy(SCRIPT), self.bin)
        cases = [((), NATIVE_MISSING, ["tmux", "/usr/include/gtest/gtest.h"]),
                 (("cross-s390x",), S390X_MISSING, ["s390x-linux-gnu-g++", "qemu-s390x"])]
        for groups, packages, tools in cases:
            with self.subTest(groups=groups):
                result = self.run_script(*groups, prefix=prefix)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout.decode(),
                                 "apt-get install -y %s\n" % " ".join(packages))
                missing = result.stderr.decode().splitlines()[0]
                self.assertTrue(missing.startswith("install-deps: missing: "), missing)
                for tool in tools:
                    self.assertIn(tool, missing.split())
                self.assertEqual(self.calls(), [])
                self.assertFalse(os.path.exists(self.root))

    def test_root_installs_the_missing_packages(self):
        if os.geteuid() != 0:
            self.skip_forbidden("only root shows the install as root")
        result = self.run_script()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.calls(), [
            "apt-get update -qq [noninteractive]",
            "apt-get install -y -qq %s [noninteractive]" % " ".join(NATIVE_MISSING)])
        self.assertIn(b"install-deps: installing " + " ".join(NATIVE_MISSING).encode(),
                      result.stderr)
        # Now nothing is missing: a second run does nothing.
        again = self.run_script()
        self.assertEqual((again.returncode, again.stdout, again.stderr), (0, b"", b""))
        self.assertEqual(len(self.calls()), 2)

    def test_a_user_with_a_passwordless_sudo_installs_through_it(self):
        prefix = self.as_nobody(reachable_copy(SCRIPT), self.bin)
        self.stand_in("sudo", SUDO)
        result = self.run_script(prefix=prefix)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.calls(), [
            "sudo -n true",
            "sudo -n env DEBIAN_FRONTEND=noninteractive apt-get update -qq",
            "apt-get update -qq [noninteractive]",
            "sudo -n env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq %s"
            % " ".join(NATIVE_MISSING),
            "apt-get install -y -qq %s [noninteractive]" % " ".join(NATIVE_MISSING)])

    def test_a_package_that_does_not_bring_its_tool_is_a_failure(self):
        if os.geteuid() != 0:
            self.skip_forbidden("only root shows the install as root")
        self.stand_in("apt-get", '#!/bin/sh\necho "apt-get $*" >>"{log}"\n')
        result = self.run_script()
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"install-deps: still missing after the install: "
                      b"/usr/include/gtest/gtest.h tmux", result.stderr)
        self.assertEqual(len(self.calls()), 2)

    def test_an_unknown_group_is_refused(self):
        result = self.run_script("native", "frob")
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"unknown group 'frob'", result.stderr)
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    unittest.main()

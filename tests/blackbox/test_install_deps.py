"""tools/install-deps.sh on a machine that lacks tools: its PATH is a
directory of links to this machine's programs without the hidden ones, and
its file checks look under a directory that does not exist.  An unprivileged
user is told the one apt-get command to run; root (or a user with a
passwordless sudo) gets apt-get called with the missing packages, here a
stand-in that records its calls and lays down what it was asked for.
NO_INSTALL (or make's empty DEPS=) turns every install into that printed
command, for root too."""
import os
import subprocess
import unittest

from harness import GameTest, link_programs, reachable_copy

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(TOP, "tools", "install-deps.sh")
# Hidden from the script in every case; apt-get and sudo are stand-ins or absent.
HIDDEN = {"cmake", "python3", "tmux", "s390x-linux-gnu-g++", "qemu-s390x", "mmdebstrap",
          "apt-get", "sudo"}
# What the script then misses: the hidden tools, and the files it looks for.
BUILD_MISSING = ["cmake"]
DEMO_MISSING = BUILD_MISSING + ["python3"]
NATIVE_MISSING = DEMO_MISSING + ["libgtest-dev", "tmux", "bash-completion", "libfaketime"]
S390X_MISSING = NATIVE_MISSING + ["g++-s390x-linux-gnu", "qemu-user", "googletest"]

# Records each call, and on an install makes the missing tools and files
# appear, as the packages would.
APT_GET = r'''#!/bin/sh
echo "apt-get $* [$DEBIAN_FRONTEND]" >>"{log}"
if [ "$1" = install ]; then
  for tool in cmake python3 tmux; do
    printf '#!/bin/sh\n' >"{bin}/$tool" && chmod 755 "{bin}/$tool"
  done
  mkdir -p "{root}/usr/include/gtest" "{root}/usr/lib/x86_64-linux-gnu/faketime" \
    "{root}/usr/share/bash-completion"
  : >"{root}/usr/include/gtest/gtest.h"
  : >"{root}/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
  : >"{root}/usr/share/bash-completion/bash_completion"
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

    def run_script(self, *groups, prefix=(), env=None):
        script = reachable_copy(SCRIPT) if self.other_user else SCRIPT
        return self.run_with_tools([*prefix, self.bash, script, *groups], env)

    def run_with_tools(self, argv, env=None):
        """argv run on this machine less the hidden tools and files."""
        environment = {"PATH": self.bin, "OSKIVER_DEPS_ROOT": self.root, "LANG": "C",
                       **(env or {})}
        return subprocess.run(argv, env=environment, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

    def calls(self):
        with open(self.log) as f:
            return f.read().splitlines()

    def test_an_unprivileged_user_is_told_the_one_command(self):
        prefix = self.as_nobody(reachable_copy(SCRIPT), self.bin)
        cases = [((), NATIVE_MISSING, ["tmux", "/usr/include/gtest/gtest.h",
                                       "/usr/share/bash-completion/bash_completion"]),
                 (("build",), BUILD_MISSING, ["cmake"]),
                 (("demo",), DEMO_MISSING, ["cmake", "python3"]),
                 (("fresh",), ["mmdebstrap"], ["mmdebstrap"]),
                 (("demo", "fresh"), DEMO_MISSING + ["mmdebstrap"], ["python3", "mmdebstrap"]),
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

    def test_no_install_prints_the_one_command_for_root_too(self):
        """NO_INSTALL set, to the script or to make (or make's empty DEPS=):
        no apt-get, no sudo, the command printed and a failure, whoever runs
        it; make stops before its build."""
        self.stand_in("sudo", SUDO)
        make = self.require("make", "make")
        cases = [(("native",), "1", [self.bash, SCRIPT], NATIVE_MISSING, 1),
                 (("demo",), "yes", [self.bash, SCRIPT], DEMO_MISSING, 1),
                 (("build", "NO_INSTALL=1"), None, [make, "-C", TOP, "--no-print-directory"],
                  BUILD_MISSING, 2),
                 (("demo", "NO_INSTALL=1"), None, [make, "-C", TOP, "--no-print-directory"],
                  DEMO_MISSING, 2),
                 (("deps", "DEPS="), None, [make, "-C", TOP, "--no-print-directory"],
                  NATIVE_MISSING, 2)]
        for args, no_install, start, packages, code in cases:
            with self.subTest(args=args, NO_INSTALL=no_install):
                env = {} if no_install is None else {"NO_INSTALL": no_install}
                result = self.run_with_tools([*start, *args], env)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(result.stdout.decode(),
                                 "apt-get install -y %s\n" % " ".join(packages))
                self.assertIn(b"install-deps: NO_INSTALL is set, nothing is installed here",
                              result.stderr)
                self.assertEqual(self.calls(), [])
                self.assertFalse(os.path.exists(self.root))
        # NO_INSTALL=0 is no such setting: root installs (a user is told the command).
        os.unlink(os.path.join(self.bin, "sudo"))
        result = self.run_script("build", env={"NO_INSTALL": "0"})
        if os.geteuid() == 0:
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(self.calls()[-1], "apt-get install -y -qq cmake [noninteractive]")
        else:
            self.assertIn(b"install-deps: not root", result.stderr)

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
        self.assertIn(b"install-deps: still missing after the install: cmake python3 "
                      b"/usr/include/gtest/gtest.h tmux /usr/share/bash-completion/bash_completion "
                      b"/usr/lib/*/faketime/libfaketime.so.1\n", result.stderr)
        self.assertEqual(len(self.calls()), 2)

    def test_an_unknown_group_is_refused(self):
        result = self.run_script("native", "frob")
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"unknown group 'frob'", result.stderr)
        self.assertEqual(self.calls(), [])


if __name__ == "__main__":
    unittest.main()

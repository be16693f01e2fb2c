"""When a black-box test may skip: only under an emulator it cannot hold
under, or where the machine forbids something, with the reason printed, and
never in CI.  A tool that is missing is a failure that names it."""
import os
import subprocess
import sys
import unittest
from unittest import mock

import harness
from harness import GameTest, link_programs

HERE = os.path.dirname(os.path.abspath(__file__))


def probe():
    """A test that only asks for a skip (made here, so that the loader does
    not run it as a test of its own)."""

    class Probe(GameTest):

        def test_forbidden(self):
            self.skip_forbidden("no mount namespaces")

        def test_on_qemu(self):
            self.skip_on_host(("qemu",), "absolute paths are remapped")

    return Probe


def outcome(name, **environment):
    """How the probe's test of that name ends, with the environment variables
    given set (None: unset): its skips and its failures, with their messages."""
    result = unittest.TestResult()
    with mock.patch.dict(os.environ, {k: v for k, v in environment.items() if v is not None}):
        for key in [k for k, v in environment.items() if v is None]:
            os.environ.pop(key, None)
        probe()(name).run(result)
    return ([reason for _, reason in result.skipped],
            [trace.strip().splitlines()[-1] for _, trace in result.failures + result.errors])


class SkipPolicy(GameTest):

    def test_a_forbidding_machine_skips_with_its_reason_but_fails_in_ci(self):
        self.assertEqual(outcome("test_forbidden", CI=None),
                         (["the machine forbids it: no mount namespaces"], []))
        self.assertEqual(outcome("test_forbidden", CI="true"), ([], [
            "AssertionError: CI must run every test, but the machine forbids it: "
            "no mount namespaces"]))

    def test_an_emulator_skips_on_its_own_host_alone_in_ci_too(self):
        cases = [("native", ([], [])), ("wine", ([], [])),
                 ("qemu", (["not under qemu: absolute paths are remapped"], []))]
        for host, expected in cases:
            with self.subTest(host=host), mock.patch.object(harness, "HOST", host):
                self.assertEqual(outcome("test_on_qemu", CI="true"), expected)

    def run_tests(self, names, environment):
        result = subprocess.run([sys.executable, "-m", "unittest", "-v", *names], cwd=HERE,
                                env=dict(os.environ, **environment), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        return result.returncode, result.stdout.decode(errors="replace")

    def test_a_missing_tool_fails_naming_it_and_its_package(self):
        bin_directory = self.path("bin")
        os.mkdir(bin_directory)
        link_programs(bin_directory, {"tmux"})
        cases = [
            ("test_terminal.TerminalTest.test_refusal_blinks_in_light_red",
             {"PATH": bin_directory},
             "tmux is not installed: apt-get install tmux"),
            ("test_run.CompletedRun.test_time_stamps_round_by_the_hundredths",
             {"OSKIVER_FAKETIME": self.path("no-libfaketime.so.1")},
             "libfaketime is not installed: apt-get install libfaketime faketime")]
        for name, environment, message in cases:
            with self.subTest(name=name):
                environment.setdefault("CI", "")
                code, output = self.run_tests([name], environment)
                self.assertNotEqual(code, 0, output)
                self.assertIn(message, output)
                self.assertNotIn("skipped", output)
                self.assertRegex(output, r"\nFAILED \(failures=\d+\)\n")


if __name__ == "__main__":
    unittest.main()

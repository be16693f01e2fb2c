"""The Windows build's own console, under Wine in a tmux pane: the colours
and code page 437 glyphs of a run, the cursor mark hidden during the run and
shown after it, the key wait after a failure, Ctrl+C giving the console back,
the console's attribute, input mode and cursor mark as they were before;
and the standard output of a redirected run, byte for byte what the POSIX
build writes.  These run only against oskiver.exe (make test-windows)."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import BINARY, HOST, GameTest, command, faketime_library
import test_terminal
from test_terminal import BANNER, FROZEN_NOON, PROMPT, Pane, completed_rows, row_text, screen_text
from test_windows_files import windows_path

# The POSIX build the Windows build is compared with.
NATIVE = os.environ.get("OSKIVER_NATIVE") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "oskiver")

# The exit code a Windows program ended by Ctrl+C has (STATUS_CONTROL_C_EXIT),
# as a POSIX parent sees its low byte.
CTRL_C_EXIT = 0xC000013A & 0xFF

CONSOLE_STATE_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "console_state.cpp")


class WindowsConsoleTest(GameTest):

    def setUp(self):
        super().setUp()
        if HOST != "wine" or not BINARY.endswith(".exe"):
            self.fail("the Windows console tests run against oskiver.exe under Wine "
                      "(make test-windows), not against %s on %s" % (BINARY, HOST))
        self.require("tmux", "tmux")

    def pane(self, *args, **kwargs):
        return Pane(self, [a if isinstance(a, bytes) else a.encode() for a in args],
                    self.dir, **kwargs)

    def noted_pane(self, *args, **kwargs):
        """A pane whose binary runs under console_state.exe, which notes the
        console's state from before and after the run in pane.console_report."""
        notes = tempfile.mkdtemp(prefix="oskiver-console-")
        self.addCleanup(shutil.rmtree, notes, ignore_errors=True)
        report = os.path.join(notes, "state")
        self.assertNotRegex(report, r"\s", "console_state.exe takes a report name without blanks")
        tool = self.windows_tool(CONSOLE_STATE_SOURCE)
        pane = self.pane(*args, program=[tool, windows_path(report), windows_path(BINARY)],
                         **kwargs)
        pane.console_report = report
        return pane

    def assert_rows(self, rows, expected, first=1):
        test_terminal.TerminalTest.assert_rows(self, rows, expected, first)

    def assert_console_given_back(self, pane, prompt_at):
        """The console's text attribute, input mode and cursor mark are
        those from before the run, and the prompt written after the end
        stands at prompt_at (column, row) in the terminal's own colours,
        with the cursor mark shown behind it.  (Wine's console host resets
        the terminal's colours itself as it ends, whatever attribute the
        program left: the prompt's colours alone cannot tell.)"""
        with open(pane.console_report) as f:
            state = dict(line.split(" ", 1) for line in f.read().splitlines())
        self.assertEqual(state["after"], state["before"], "the console is not given back")
        test_terminal.TerminalTest.assert_prompt_given_back(self, pane, prompt_at)

    def test_completed_run_in_colours_with_code_page_437_glyphs(self):
        # The database's name holds a character beyond ASCII: Windows hands
        # it over in UTF-16, the command tail holds its code page 437 code
        # (82h), the screen shows that code's glyph, and the file is found
        # under the name as Windows spells it.
        self.game(player_count=10, messages=25)
        os.rename(self.path("MSGS.DAT"), self.path("MSGS\u00e9.DAT"))
        pane = self.noted_pane("F:-4", "I:MSGS\u00e9.DAT", clock=FROZEN_NOON)
        result = pane.result()
        self.assertEqual(result["exit"], 0, screen_text(pane.screen()))
        rows = pane.screen()
        self.assert_rows(rows, BANNER + completed_rows("MSGS\u00e9.DAT"))
        self.assertNotIn("left over", "".join(row_text(r) for r in rows),
                         "the clear left the old screen")
        self.assert_console_given_back(pane, prompt_at=(1, 13))
        [record] = self.records()
        self.assertEqual(record["text"], b"Message number 12".ljust(160))

    def test_cursor_hidden_in_the_key_wait_and_shown_after_it(self):
        self.game()
        pane = self.noted_pane("F:5", "I:NODIR\\MSGS.DAT", clock=FROZEN_NOON)
        rows = pane.key_wait()
        self.assert_rows(rows, BANNER + [[]])
        self.assertRegex(row_text(rows[6]), r"^Path not found in module OSKV     at address ")
        self.assertEqual(row_text(rows[8]).rstrip(), "Hit any key to return to system")
        self.assertEqual(pane.cursor(), (False, 32, 9), "the cursor shows during the key wait")
        pane.assert_still_waiting()
        pane.press("-l", "x")
        result = pane.result()
        self.assertEqual(result["exit"], 76)
        self.assert_console_given_back(pane, prompt_at=(1, 10))

    def test_keys_typed_ahead_do_not_end_the_key_wait(self):
        # A lock held by a Linux process on twsmf.dat stalls the run for 5
        # seconds before it fails with 70; keys typed meanwhile are discarded.
        import fcntl
        self.game()
        self.write("twsmf.dat", b"")
        with open(self.path("twsmf.dat"), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            pane = self.pane("F:5", "I:MSGS.DAT", clock=FROZEN_NOON)
            pane.wait_for_text("Opening MSGS.DAT for Oskiver # 12")
            pane.keys("-l", "zxz")
            pane.keys("Enter")
            rows = pane.key_wait(timeout=20)
        self.assertRegex(row_text(rows[8]), r"^Permission denied in module OSKV ")
        pane.assert_still_waiting()
        pane.press("-l", "x")
        self.assertEqual(pane.result()["exit"], 70)
        self.assertEqual(self.read("twsmf.dat"), b"", "a record was written")

    def test_ctrl_c_in_the_key_wait_gives_the_console_back(self):
        self.game()
        pane = self.noted_pane("F:5", "I:NODIR\\MSGS.DAT", clock=FROZEN_NOON)
        pane.key_wait()
        self.assertFalse(pane.cursor()[0])
        pane.keys("C-c")
        result = pane.result()
        self.assertEqual((result["exit"], result["signal"]), (CTRL_C_EXIT, None))
        self.assert_console_given_back(pane, prompt_at=(32, 9))

    def test_redirected_output_clears_the_console_and_writes_no_colour(self):
        self.game()
        output = self.path("out.txt")
        pane = self.pane("F:5", "I:NODIR\\MSGS.DAT", clock=FROZEN_NOON, stdout=output)
        result = pane.result()
        self.assertEqual(result["exit"], 76, "a key wait with the output redirected")
        rows = pane.screen()
        self.assertEqual(row_text(rows[0]), PROMPT.ljust(80), "\n" + screen_text(rows))
        self.assertTrue(all(not row_text(r).strip() for r in rows[1:]), screen_text(rows))
        with open(output, "rb") as f:
            written = f.read()
        self.assertTrue(written.startswith(b"5\r\nNODIR\\MSGS.DAT\r\nOskiver v1.00"), written)
        self.assertNotIn(b"\x1b", written)
        self.assertNotIn(b"\r\r\n", written, "a second CR before LF")


class SameBytesAsPosix(GameTest):
    """Runs of both builds on copies of the same game, with the same frozen
    clock and the output redirected: the standard output, the exit code and
    the game's files come out the same."""

    def setUp(self):
        super().setUp()
        if HOST != "wine" or not BINARY.endswith(".exe"):
            self.fail("these tests compare oskiver.exe under Wine with the POSIX build")
        if not os.path.exists(NATIVE):
            self.fail("the POSIX build %s is missing (make build)" % NATIVE)
        self.library = faketime_library()
        if self.library is None:
            self.fail("libfaketime is not installed: apt-get install libfaketime")

    def run_build(self, directory, binary, args, env, clock):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
                       "LANG": "C", "LD_PRELOAD": self.library, "FAKETIME": clock,
                       "FAKETIME_NO_CACHE": "1", "DONT_FAKE_MONOTONIC": "1", **env}
        runner = command(binary, *args) if binary.endswith(".exe") else [binary, *args]
        return subprocess.run(runner, cwd=directory, env=environment,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30)

    def test_redirected_runs_write_the_same_bytes(self):
        cases = [
            ("completed run", ("F:-4", "I:MSGS.DAT"), {}),
            # The hundredths are cut from the clock's fraction, not rounded:
            # 99 here, as the record's time and the picks show.
            ("clock at .994 s", ("F:-4", "I:MSGS.DAT"), {"clock": "2026-12-31 23:59:59.994"}),
            ("refusal", ("F:5", "MSGS.DAT"), {}),
            ("missing directory", ("F:5", "I:NODIR\\MSGS.DAT"), {}),
            ("overflow", ("F:4E4", "I:MSGS.DAT"), {}),
            ("new database", ("F:3", "I:NEW.DAT"), {}),
            ("NO87 line", ("F:2", "I:MSGS.DAT"), {"NO87": "   coprocessor off"}),
            ("long line", ("F:1", "I:" + "X" * 100), {}),
        ]
        for name, args, env in cases:
            env = dict(env)
            clock = env.pop("clock", FROZEN_NOON)
            with self.subTest(name):
                results = []
                for build in ("posix", "windows"):
                    directory = self.path(name.replace(" ", "_") + "-" + build)
                    os.mkdir(directory)
                    self.dir_game(directory)
                    binary = os.path.abspath(NATIVE if build == "posix" else BINARY)
                    result = self.run_build(directory, binary, args, env, clock)
                    files = {}
                    for entry in sorted(os.listdir(directory)):
                        with open(os.path.join(directory, entry), "rb") as f:
                            files[entry] = f.read()
                    results.append((result.returncode, result.stdout, files))
                posix, windows = results
                self.assertEqual(windows[0], posix[0], "exit code")
                self.assertEqual(windows[1], posix[1], "standard output")
                self.assertEqual(windows[2], posix[2], "the game's files")

    def dir_game(self, directory):
        from harness import database, players, twdata
        with open(os.path.join(directory, "twdata.dat"), "wb") as f:
            f.write(twdata(players(10)))
        with open(os.path.join(directory, "MSGS.DAT"), "wb") as f:
            f.write(database([b"Message number %d" % k for k in range(1, 26)]))


if __name__ == "__main__":
    unittest.main()

"""The bash completion of oskiver-db: its commands, each command's options,
and file names (directories for check), asked of the completion function
as bash asks it, and once by a real Tab in bash in a terminal (tmux).

OSKIVER_COMPLETION names the completion file (default: the source tree's
packaging/bash-completion/oskiver-db; the package test gives the installed
one)."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import GameTest

HERE = os.path.dirname(os.path.abspath(__file__))
COMPLETION = os.environ.get("OSKIVER_COMPLETION") or os.path.join(
    HERE, "..", "..", "packaging", "bash-completion", "oskiver-db")


class Completion(GameTest):

    def bash(self, script):
        bash = self.require("bash", "bash")
        result = subprocess.run([bash, "--norc", "--noprofile", "-c",
                                 "source %s\n%s" % (shlex.quote(COMPLETION), script)],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=30, env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        return result.stdout.decode()

    def complete(self, line):
        """The words bash offers at the end of `line` (a last blank starts a
        new word), sorted as bash shows them."""
        words = line.split(" ")
        script = ("COMP_WORDS=(%s)\nCOMP_CWORD=%d\n_oskiver_db\nprintf '%%s\\n' \"${COMPREPLY[@]}\"\n"
                  % (" ".join(shlex.quote(w) for w in words), len(words) - 1))
        return sorted(w for w in self.bash(script).split("\n") if w)

    def test_it_is_the_completion_of_oskiver_db(self):
        self.assertEqual(self.bash("complete -p oskiver-db"), "complete -F _oskiver_db oskiver-db\n")

    def test_commands_options_and_files(self):
        self.put({"MSGS.DAT": b"", "messages.txt": b"", "My Game/twdata.dat": b"",
                  "games/a/twdata.dat": b""})
        cases = [("oskiver-db p", ["players", "posts"]),
                 ("oskiver-db ", ["--help", "--version", "build", "check", "export", "list",
                                  "lock", "log", "players", "posts"]),
                 ("oskiver-db l", ["list", "lock", "log"]),
                 ("oskiver-db lock --", ["--", "--help", "--seconds", "--version"]),
                 ("oskiver-db lock --seconds ", []),
                 ("oskiver-db lock ", ["My Game", "games"]),
                 ("oskiver-db log ", ["My Game", "games"]),
                 ("oskiver-db log --", ["--", "--help", "--version"]),
                 ("oskiver-db e", ["export"]),
                 ("oskiver-db build --", ["--", "--help", "--truncate", "--version"]),
                 ("oskiver-db posts --l", ["--last"]),
                 ("oskiver-db posts --last ", []),
                 ("oskiver-db check --d", ["--database"]),
                 ("oskiver-db check --s", ["--sender"]),
                 ("oskiver-db check --sender ", []),
                 ("oskiver-db list --t", []),
                 ("oskiver-db build m", ["messages.txt"]),
                 ("oskiver-db build messages.txt M", ["MSGS.DAT", "My Game"]),
                 ("oskiver-db check ", ["My Game", "games"]),
                 ("oskiver-db check games/", ["games/a"]),
                 ("oskiver-db check --database M", ["MSGS.DAT", "My Game"]),
                 ("oskiver-db list -- -", []),
                 ("oskiver-db frob ", [])]
        for line, offered in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), offered)

    def test_a_tab_in_a_terminal(self):
        tmux = self.require("tmux", "tmux")
        bash = self.require("bash", "bash")
        control = tempfile.mkdtemp(prefix="oskiver-completion-")
        self.addCleanup(shutil.rmtree, control, ignore_errors=True)
        socket = os.path.join(control, "socket")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": control, "LANG": "C.UTF-8",
               "TERM": "xterm"}

        def run(*args):
            return subprocess.run([tmux, "-S", socket, *args], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=30)

        started = run("-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "10",
                      "-c", self.dir, "%s --norc --noprofile" % bash)
        self.assertEqual(started.returncode, 0, started.stderr)
        self.addCleanup(run, "kill-server")
        run("send-keys", "source %s" % shlex.quote(COMPLETION), "Enter")
        run("send-keys", "oskiver-db pl", "Tab")
        deadline = time.monotonic() + 10
        while True:
            screen = run("capture-pane", "-p").stdout.decode()
            if "oskiver-db players" in screen or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        # The word typed as "pl" stands whole on the command line.
        self.assertTrue(any(line.rstrip().endswith(" oskiver-db players")
                            for line in screen.splitlines()), screen)


if __name__ == "__main__":
    unittest.main()

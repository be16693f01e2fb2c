"""The bash completions of oskiver-db (its commands, each command's options,
and file names, directories for check, lock and log) and of oskiver (F:
with the game's senders, I: with the message databases here), asked of the
completion functions as bash asks them, and by a real Tab in bash in a
terminal (tmux).

OSKIVER_COMPLETION names oskiver-db's completion file (default: the source
tree's packaging/bash-completion/oskiver-db; the package test gives the
installed one); oskiver's is the file oskiver beside it.  oskiver's needs
bash-completion's helpers (/usr/share/bash-completion/bash_completion)."""
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import DB_BINARY, RUNNER, GameTest, database, players, twdata

HERE = os.path.dirname(os.path.abspath(__file__))
COMPLETION = os.environ.get("OSKIVER_COMPLETION") or os.path.join(
    HERE, "..", "..", "packaging", "bash-completion", "oskiver-db")
RUN_COMPLETION = os.path.join(os.path.dirname(COMPLETION), "oskiver")
HELPERS = "/usr/share/bash-completion/bash_completion"


def bash_words(line):
    """COMP_WORDS and COMP_CWORD as bash makes them of a line completed at its
    end: split at blanks, and each colon a word of its own (it is in
    COMP_WORDBREAKS)."""
    words = []
    for blank_word in line.split(" "):
        parts = blank_word.split(":")
        for k, part in enumerate(parts):
            if k > 0:
                words.append(":")
            if part or k == len(parts) - 1:
                words.append(part)
    if words[-1] == "" and len(words) > 1 and words[-2] == ":":
        words.pop()
    return words, len(words) - 1



def bash_in_tmux(test, tmux, bash, env):
    """Starts bash (no start-up files) in a tmux session of its own, in the
    test's directory, with env and a HOME of its own; returns the call that
    runs a tmux command in that session.  The session ends with the test."""
    control = tempfile.mkdtemp(prefix="oskiver-completion-")
    test.addCleanup(shutil.rmtree, control, ignore_errors=True)
    socket = os.path.join(control, "socket")
    # SHELL: tmux starts its commands through the user's shell, which for a
    # system user such as nobody is nologin.
    env = dict(env, HOME=control, TERM="xterm", SHELL=bash)

    def run(*args):
        return subprocess.run([tmux, "-S", socket, *args], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30)

    started = run("-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "10",
                  "-c", test.dir, "%s --norc --noprofile" % bash)
    test.assertEqual(started.returncode, 0, started.stderr)
    test.addCleanup(run, "kill-server")
    return run


def screen_with(run, text, seconds=10):
    """The session's screen once it shows text, or as it is after seconds."""
    deadline = time.monotonic() + seconds
    while True:
        screen = run("capture-pane", "-p").stdout.decode()
        if text in screen or time.monotonic() > deadline:
            return screen
        time.sleep(0.05)

def db_on_path(test):
    """A directory for PATH whose oskiver-db is the built one (through the
    runner), for the players a completion asks `oskiver-db players` for."""
    bin_directory = tempfile.mkdtemp(prefix="oskiver-completion-bin-")
    test.addCleanup(shutil.rmtree, bin_directory, ignore_errors=True)
    wrapper = os.path.join(bin_directory, "oskiver-db")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\nexec %s \"$@\"\n"
                % " ".join(shlex.quote(w) for w in [*RUNNER, os.path.abspath(DB_BINARY)]))
    os.chmod(wrapper, 0o755)
    return bin_directory + ":" + os.environ.get("PATH", "/usr/bin:/bin")


class Completion(GameTest):

    def setUp(self):
        super().setUp()
        self.env = {"PATH": db_on_path(self)}

    def bash(self, script):
        bash = self.require("bash", "bash")
        result = subprocess.run([bash, "--norc", "--noprofile", "-c",
                                 "source %s\n%s" % (shlex.quote(COMPLETION), script)],
                                cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=60, env=self.env)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        return result.stdout.decode()

    def complete(self, line):
        """The words bash offers at the end of `line` (a last blank starts a
        new word), sorted as bash shows them: COMP_WORDS split at blanks and
        colons, as bash gives them, and the line."""
        words, cword = bash_words(line)
        script = ("COMP_LINE=%s\nCOMP_POINT=%d\nCOMP_WORDS=(%s)\nCOMP_CWORD=%d\n_oskiver_db\n"
                  "printf '%%s\\n' \"${COMPREPLY[@]}\"\n"
                  % (shlex.quote(line), len(line), " ".join(shlex.quote(w) for w in words), cword))
        return sorted(w for w in self.bash(script).split("\n") if w)

    def test_it_is_the_completion_of_oskiver_db(self):
        self.assertEqual(self.bash("complete -p oskiver-db"), "complete -F _oskiver_db oskiver-db\n")

    def test_commands_options_and_files(self):
        """The commands and options of oskiver-db, each command's files."""
        self.put({"MSGS.DAT": b"", "messages.txt": b"", "My Game/twdata.dat": b"",
                  "games/a/twdata.dat": b""})
        cases = [("oskiver-db p", ["players", "post", "posts"]),
                 ("oskiver-db ", ["--help", "--version", "build", "check", "export", "list",
                                  "lock", "log", "next", "players", "post", "posts"]),
                 ("oskiver-db l", ["list", "lock", "log"]),
                 ("oskiver-db lock --", ["--", "--help", "--seconds", "--version"]),
                 ("oskiver-db lock --seconds ", []),
                 ("oskiver-db lock ", ["My Game", "games"]),
                 ("oskiver-db log ", ["My Game", "games"]),
                 ("oskiver-db log --", ["--", "--help", "--json", "--to", "--version"]),
                 ("oskiver-db e", ["export"]),
                 ("oskiver-db build --", ["--", "--code-page", "--help", "--truncate", "--version"]),
                 ("oskiver-db posts --l", ["--last"]),
                 ("oskiver-db posts --last ", []),
                 ("oskiver-db check --d", ["--database"]),
                 ("oskiver-db check --s", ["--sender", "--shared"]),
                 ("oskiver-db list --t", []),
                 ("oskiver-db build m", ["messages.txt"]),
                 ("oskiver-db build messages.txt M", ["MSGS.DAT", "My Game"]),
                 ("oskiver-db check ", ["My Game", "games"]),
                 ("oskiver-db check games/", ["games/a"]),
                 ("oskiver-db check --database M", ["MSGS.DAT", "My Game"]),
                 ("oskiver-db list -- -", []),
                 ("oskiver-db frob ", []),
                 ("oskiver-db n", ["next"]),
                 ("oskiver-db lo", ["lock", "log"]),
                 ("oskiver-db log --t", ["--to"]),
                 ("oskiver-db log --to M", ["MSGS.DAT", "My Game"]),
                 ("oskiver-db log --to x.log ", ["My Game", "games"]),
                 ("oskiver-db post --to M", []),
                 ("oskiver-db log ", ["My Game", "games"]),
                 ("oskiver-db build --c", ["--code-page"]),
                 ("oskiver-db build --code-page ", ["437"]),
                 ("oskiver-db export --", ["--", "--code-page", "--help", "--version"]),
                 ("oskiver-db export --code-page 437 M", ["MSGS.DAT", "My Game"]),
                 ("oskiver-db check --s", ["--sender", "--shared"]),
                 ("oskiver-db next --", ["--", "--at", "--day", "--every", "--help", "--json", "--version"]),
                 ("oskiver-db next --at ", []),
                 ("oskiver-db next --day --every ", []),
                 ("oskiver-db next --day --every 30 --at 12:17:00 F:1 I:X ", []),
                 ("oskiver-db next --day --every 30 --at 12:17:00 F:1 ", ["I:My Game/", "I:games/"]),
                 ("oskiver-db post --", ["--", "--from", "--help", "--message", "--to", "--version"]),
                 ("oskiver-db post --to 2 --from 3 M", [])]
        for line, offered in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), offered)

    def test_senders_players_and_databases(self):
        """The run's words of next (F: and a sender, then I: and a
        database), the players of post and check as `oskiver-db players`
        lists them here, and only the random sender without a game."""
        self.put({"twdata.dat": twdata(players(5)), "MSGS.DAT": database([b"one", b"two"]),
                  "notes.txt": b"hello", "TWSMF.DAT": database([b"x"] * 93),
                  "lib/ALL.DAT": database([b"four"])})
        senders = ["F:-4", "F:2", "F:3", "F:4", "F:5"]
        databases = ["I:MSGS.DAT", "I:lib/"]
        with_game = [("oskiver-db next ", senders),
                     ("oskiver-db next F", senders),
                     ("oskiver-db next F:", ["-4", "2", "3", "4", "5"]),
                     ("oskiver-db next f:", ["-4", "2", "3", "4", "5"]),
                     ("oskiver-db next f:3", ["3"]),
                     ("oskiver-db next F:-4 ", databases),
                     ("oskiver-db next F:-4 I:", ["MSGS.DAT", "lib/"]),
                     ("oskiver-db next F:-4 i:l", ["lib/"]),
                     ("oskiver-db next F:-4 I:lib/", ["lib/ALL.DAT"]),
                     ("oskiver-db next --at 12:17 ", senders),
                     ("oskiver-db next --at 2026-03-07 12:17 ", senders),
                     ("oskiver-db next --at 2026-03-07 12:17 F:2 ", databases),
                     ("oskiver-db next --day --at=12:17 F:2 I:M", ["MSGS.DAT"]),
                     ("oskiver-db next F:-4 I:MSGS.DAT ", []),
                     ("oskiver-db next -- F:-4 ", databases),
                     ("oskiver-db post --to ", ["2", "3", "4", "5", "all"]),
                     ("oskiver-db post --to a", ["all"]),
                     ("oskiver-db post --from 4 --to ", ["2", "3", "4", "5", "all"]),
                     ("oskiver-db post --to all --from ", ["2", "3", "4", "5"]),
                     ("oskiver-db post --to all --from 3 ", []),
                     ("oskiver-db post --to 2 --from 3 --message ", []),
                     ("oskiver-db check --sender ", senders),
                     ("oskiver-db check --sender F:", ["-4", "2", "3", "4", "5"]),
                     ("oskiver-db check --sender F:-4 ", ["lib"])]
        without_game = [("oskiver-db next ", ["F:-4"]),
                        ("oskiver-db post --to ", ["all"]),
                        ("oskiver-db post --from ", []),
                        ("oskiver-db check --sender ", ["F:-4"])]
        for cases, game in ((with_game, True), (without_game, False)):
            if not game:
                os.remove(self.path("twdata.dat"))
            for line, offered in cases:
                with self.subTest(line=line, game=game):
                    self.assertEqual(self.complete(line), offered)

    def test_tabs_for_a_run_s_words_and_a_recipient(self):
        tmux = self.require("tmux", "tmux")
        bash = self.require("bash", "bash")
        self.put({"twdata.dat": twdata(players(5)), "MSGS.DAT": database([b"one"])})
        run = bash_in_tmux(self, tmux, bash, dict(self.env, LANG="C.UTF-8"))
        run("send-keys", "source %s" % shlex.quote(COMPLETION), "Enter")
        # Each Tab completes the word after its colon, what stands before
        # the colon kept.
        run("send-keys", "oskiver-db next f:-", "Tab")
        run("send-keys", "I:M", "Tab")
        screen = screen_with(run, "oskiver-db next f:-4 I:MSGS.DAT")
        self.assertTrue(any(line.rstrip().endswith(" oskiver-db next f:-4 I:MSGS.DAT")
                            for line in screen.splitlines()), screen)
        run("send-keys", "C-u", "oskiver-db post --to a", "Tab")
        screen = screen_with(run, "oskiver-db post --to all")
        self.assertTrue(any(line.rstrip().endswith(" oskiver-db post --to all")
                            for line in screen.splitlines()), screen)

    def test_a_tab_in_a_terminal(self):
        tmux = self.require("tmux", "tmux")
        bash = self.require("bash", "bash")
        run = bash_in_tmux(self, tmux, bash, dict(self.env, LANG="C.UTF-8"))
        run("send-keys", "source %s" % shlex.quote(COMPLETION), "Enter")
        run("send-keys", "oskiver-db pl", "Tab")
        # The word typed as "pl" stands whole on the command line.
        screen = screen_with(run, "oskiver-db players")
        self.assertTrue(any(line.rstrip().endswith(" oskiver-db players")
                            for line in screen.splitlines()), screen)



class RunCompletion(GameTest):
    """oskiver's completion, in a game directory: its senders come from
    oskiver-db players (the built one, through the runner), its databases
    from the files here."""

    def setUp(self):
        super().setUp()
        if not os.path.isfile(HELPERS):
            self.fail("%s is missing: apt-get install bash-completion (make test installs it)"
                      % HELPERS)
        self.bin = tempfile.mkdtemp(prefix="oskiver-completion-bin-")
        self.addCleanup(shutil.rmtree, self.bin, ignore_errors=True)
        wrapper = os.path.join(self.bin, "oskiver-db")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s \"$@\"\n"
                    % " ".join(shlex.quote(w) for w in [*RUNNER, os.path.abspath(DB_BINARY)]))
        os.chmod(wrapper, 0o755)
        # 93 messages make 14880 bytes, as many as 80 posts: twsmf.dat
        # would pass as a database by its size, and is left out by its name.
        self.put({"twdata.dat": twdata(players(5)),
                  "MSGS.DAT": database([b"one", b"two"]),
                  "msgs2.dat": database([b"three"]),
                  "TWSMF.DAT": database([b"x"] * 93),
                  "PART.DAT": database([b"one"]) + b"x",
                  "EMPTY.DAT": b"",
                  "LONGNAMES.DAT": database([b"one"]),
                  "NOTES.TEXT": database([b"one"]),
                  "lib/ALL.DAT": database([b"four"]),
                  "lib/readme.txt": b"hello"})
        self.env = {"PATH": self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin")}

    def complete(self, line):
        words, cword = bash_words(line)
        script = ("source %s\nsource %s\nCOMP_LINE=%s\nCOMP_POINT=%d\nCOMP_WORDS=(%s)\n"
                  "COMP_CWORD=%d\n_oskiver\nprintf '%%s\\n' \"${COMPREPLY[@]}\"\n"
                  % (HELPERS, shlex.quote(RUN_COMPLETION), shlex.quote(line), len(line),
                     " ".join(shlex.quote(w) for w in words), cword))
        bash = self.require("bash", "bash")
        result = subprocess.run([bash, "--norc", "--noprofile", "-c", script], cwd=self.dir,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                                env=self.env)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        return sorted(w for w in result.stdout.decode().split("\n") if w)

    def test_it_is_the_completion_of_oskiver(self):
        bash = self.require("bash", "bash")
        told = subprocess.run([bash, "--norc", "-c", "source %s; complete -p oskiver"
                               % shlex.quote(RUN_COMPLETION)], stdout=subprocess.PIPE)
        self.assertEqual(told.stdout, b"complete -F _oskiver oskiver\n")

    def test_senders_and_databases(self):
        # What bash puts in place of the word's part after its last colon.
        cases = [("oskiver ", ["F:-4", "F:2", "F:3", "F:4", "F:5"]),
                 ("oskiver F", ["F:-4", "F:2", "F:3", "F:4", "F:5"]),
                 ("oskiver F:", ["-4", "2", "3", "4", "5"]),
                 ("oskiver f:", ["-4", "2", "3", "4", "5"]),
                 ("oskiver F:-", ["-4"]),
                 ("oskiver F:3", ["3"]),
                 ("oskiver -", ["--help", "--version"]),
                 ("oskiver --v", ["--version"]),
                 ("oskiver X", []),
                 ("oskiver F:-4 ", ["I:MSGS.DAT", "I:lib/", "I:msgs2.dat"]),
                 ("oskiver F:-4 I", ["I:MSGS.DAT", "I:lib/", "I:msgs2.dat"]),
                 ("oskiver F:-4 I:", ["MSGS.DAT", "lib/", "msgs2.dat"]),
                 ("oskiver F:-4 i:m", ["msgs2.dat"]),
                 ("oskiver F:-4 I:M", ["MSGS.DAT"]),
                 ("oskiver F:-4 I:lib/", ["lib/ALL.DAT"]),
                 ("oskiver F:-4 I:T", []),
                 ("oskiver F:-4 F", []),
                 ("oskiver F:-4 I:MSGS.DAT ", [])]
        for line, offered in cases:
            with self.subTest(line=line):
                self.assertEqual(self.complete(line), offered)

    def test_without_a_game_only_the_random_sender(self):
        os.remove(self.path("twdata.dat"))
        self.assertEqual(self.complete("oskiver "), ["F:-4"])

    def test_tabs_in_a_terminal(self):
        tmux = self.require("tmux", "tmux")
        bash = self.require("bash", "bash")
        run = bash_in_tmux(self, tmux, bash, dict(self.env, LANG="C.UTF-8"))
        run("send-keys", "source %s; source %s" % (HELPERS, shlex.quote(RUN_COMPLETION)), "Enter")
        # Each Tab completes the word after its colon, the colon and what
        # stands before it kept.
        run("send-keys", "oskiver f:-", "Tab")
        run("send-keys", "I:M", "Tab")
        screen = screen_with(run, "oskiver f:-4 I:MSGS.DAT")
        self.assertTrue(any(line.rstrip().endswith(" oskiver f:-4 I:MSGS.DAT")
                            for line in screen.splitlines()), screen)

if __name__ == "__main__":
    unittest.main()

"""Whole runs of the built binary in a real terminal: a private tmux server
runs it in an 80 x 25 pane, and the tests read back what the pane shows,
cell by cell and colour by colour, where its cursor is, and in which mode
the binary leaves the terminal."""
import fcntl
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from harness import (BINARY, HOST, LONG_COMMAND_LINE, GameTest, command, database,
                     memory_limit_outcomes)

FROZEN_NOON = "2026-03-07 12:00:00"

# The SGR colour the terminal shows for each PC colour the run uses.
CYAN, LIGHT_GREY = 36, 37
LIGHT_BLUE, LIGHT_GREEN, LIGHT_RED, YELLOW, LIGHT_CYAN = 94, 92, 91, 93, 96
BLACK = 40
DEFAULT = None  # the terminal's own colour, after an SGR reset

BANNER = [
    [("Oskiver v1.00 - A Oskiver Generator For TradeWars 2002 1.03", LIGHT_RED)],
    [("Plenwick Support BBS:  (555) 555-0102", LIGHT_RED)],
    [("If you find this program useful, please make a donation to the author", LIGHT_RED)],
    [],
    [("Opening Twdata.dat for # of players in game.....", LIGHT_CYAN)],
]


def completed_rows(database="MSGS.DAT"):
    """The rows a completed run paints below the banner, in a game of 10
    players and 25 messages at FROZEN_NOON, with the database named so."""
    return [
        [("Number of Messages defined in this database is  25 ", LIGHT_CYAN)],
        [("Opening %s for Oskiver # 12 " % database, CYAN)],
        [("Opening Twsmf.dat to stick in Message...", LIGHT_CYAN)],
        [("Sending Message To   : ", LIGHT_BLUE), (" 5 ", YELLOW)],
        [("Sending Message From : ", LIGHT_BLUE), (" 1 ", YELLOW)],
        [],
        [("Done!", LIGHT_GREEN)],
    ]

# What the pane shows before the binary starts, low on the screen, where a
# run of the binary writes nothing: the run's first clear must wipe it.
OLD_SCREEN = "\x1b[20;1Hleft over from before the run"

# What the launcher writes once the binary has ended, as a shell would write
# its prompt: it lands where the binary left the cursor, in the colours the
# binary left set.
PROMPT = "$ "

# Runs in the pane: writes the old screen, starts the binary as its child
# with exactly the argument bytes and environment given (and the standard
# input or output redirected when asked), and once the child and every
# process it started have ended records how it ended and the terminal's mode
# before and after, then writes the prompt and stays, so that the pane, its
# cursor and its mode can still be looked at.  (tmux hides the cursor of a
# pane whose program has ended.)
LAUNCHER = r'''
import ctypes, json, os, resource, signal, sys, termios, time
with open(sys.argv[1]) as f:
    job = json.load(f)
# The processes the binary starts, and leaves behind, stay the launcher's:
# Wine runs the console of a Windows program as a process of its own that
# the kernel hands to the nearest subreaper once its starter has gone, and
# that writes its last bytes onto the terminal after the program has ended.
PR_SET_CHILD_SUBREAPER = 36
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")
if job.get("gate"):
    # Starts once the test is ready to take every byte the pane gets.
    while not os.path.exists(job["gate"]):
        time.sleep(0.02)
if job.get("raw_output"):
    # Output processing off: the pane gets the bytes as they were written,
    # with no line feed made into CR LF on the way.
    mode = termios.tcgetattr(0)
    mode[1] &= ~termios.OPOST
    termios.tcsetattr(0, termios.TCSANOW, mode)
before = termios.tcgetattr(0)
os.write(1, job["old_screen"].encode())
if job.get("stdout_pty"):
    # Standard output on a terminal of its own, not the display.
    other, other_slave = os.openpty()
    import tty
    tty.setraw(other_slave)
pid = os.fork()
if pid == 0:
    # In a process group of its own, in the terminal's foreground, as a
    # shell with job control starts it: so a stop signal stops it.
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    for fd, name, flags in ((0, "stdin", os.O_RDONLY), (1, "stdout", os.O_WRONLY | os.O_CREAT)):
        if job.get(name):
            os.dup2(os.open(job[name], flags, 0o644), fd)
    if job.get("stdout_pty"):
        os.dup2(other_slave, 1)
    for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE):
        signal.signal(number, signal.SIG_DFL)
    for number in job.get("ignore", []):
        signal.signal(number, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    os.chdir(job["cwd"])
    os.execve(job["binary"], [bytes.fromhex(a) for a in job["argv"]],
              {k.encode(): bytes.fromhex(v) for k, v in job["env"].items()})
for number in (signal.SIGINT, signal.SIGQUIT, signal.SIGTTOU):
    signal.signal(number, signal.SIG_IGN)
try:
    os.setpgid(pid, pid)
except OSError:
    pass  # the child has already done it, or has already gone
def publish(name, text):
    with open(job[name] + ".new", "w") as f:
        f.write(text)
    os.rename(job[name] + ".new", job[name])
publish("pid", str(pid))
while True:
    try:
        _, status = os.waitpid(pid, os.WUNTRACED)
    except InterruptedError:
        continue
    if not os.WIFSTOPPED(status):
        break
    # Stopped by the job control: tell in which mode the binary left the
    # terminal meanwhile, and continue it once the test says so.
    publish("stopped", json.dumps({"mode": repr(termios.tcgetattr(0)),
                                   "mode_before": repr(before)}))
    while not os.path.exists(job["resume"]):
        time.sleep(0.02)
    os.remove(job["resume"])
    os.remove(job["stopped"])
    os.kill(pid, signal.SIGCONT)
# The prompt comes after the last byte of the run: Wine's console host
# writes its own colour reset as it ends, after the program.  The terminal
# stays with the run's process group until then.
while True:
    try:
        os.waitpid(-1, 0)
    except InterruptedError:
        continue
    except ChildProcessError:
        break
os.tcsetpgrp(0, os.getpgrp())
after = termios.tcgetattr(0)
# What the binary left unread on the terminal, for whatever reads it next.
os.set_blocking(0, False)
leftover = b""
try:
    leftover = os.read(0, 4096)
except BlockingIOError:
    pass
os.set_blocking(0, True)
other_output = b""
if job.get("stdout_pty"):
    os.close(other_slave)
    os.set_blocking(other, False)
    try:
        while True:
            chunk = os.read(other, 65536)
            if not chunk:
                break
            other_output += chunk
    except (BlockingIOError, OSError):
        pass
publish("result", json.dumps({
    "exit": os.WEXITSTATUS(status) if os.WIFEXITED(status) else None,
    "signal": os.WTERMSIG(status) if os.WIFSIGNALED(status) else None,
    "mode_before": repr(before), "mode_after": repr(after), "lflag_after": after[3],
    "leftover": leftover.hex(), "other_terminal": other_output.hex()}))
os.write(1, job["prompt"].encode())
while True:
    signal.pause()
'''


BLINK = frozenset({5})
PLAIN = frozenset()

# The SGR numbers that end each attribute.
ATTRIBUTE_ENDS = {22: {1, 2}, 23: {3}, 24: {4}, 25: {5, 6}, 27: {7}, 28: {8}, 29: {9}}


class Cell:
    __slots__ = ("char", "fg", "bg", "attributes")

    def __init__(self, char, fg, bg, attributes):
        self.char, self.fg, self.bg, self.attributes = char, fg, bg, attributes

    def colour(self):
        return self.fg, self.bg, self.attributes

    def __repr__(self):
        return "%r(fg=%s bg=%s attributes=%s)" % (self.char, self.fg, self.bg,
                                                  sorted(self.attributes))


def parse_capture(text, width, height):
    """The rows of cells of `tmux capture-pane -p -e -N` output: the SGR state
    is carried from cell to cell and from line to line, as tmux writes it.
    Any escape sequence other than SGR fails the parse.  Blanks that no one
    wrote, such as those of an erase, come without colour."""
    fg = bg = None
    attributes = PLAIN
    rows = []
    for line in text.split("\n")[:height]:
        cells = []
        for token in re.finditer(r"\x1b\[([0-9;:]*)m|(\x1b)|(.)", line, re.S):
            if token.group(2):
                raise AssertionError("escape sequence other than SGR in %r" % line)
            if token.group(3) is not None:
                cells.append(Cell(token.group(3), fg, bg, attributes))
                continue
            params = [int(p) if p else 0 for p in re.split("[;:]", token.group(1))]
            i = 0
            while i < len(params):
                p = params[i]
                if p == 0:
                    fg = bg = None
                    attributes = PLAIN
                elif 1 <= p <= 9:
                    attributes = attributes | {p}
                elif p in ATTRIBUTE_ENDS:
                    attributes = attributes - ATTRIBUTE_ENDS[p]
                elif 30 <= p <= 37 or 90 <= p <= 97:
                    fg = p
                elif p == 39:
                    fg = None
                elif 40 <= p <= 47 or 100 <= p <= 107:
                    bg = p
                elif p == 49:
                    bg = None
                elif p in (38, 48):
                    # 38;5;n or 38;2;r;g;b: the sixteen colours by their SGR number
                    if params[i + 1] == 5:
                        n = params[i + 2]
                        base = 30 if p == 38 else 40
                        value = base + n if n < 8 else base + 60 + n - 8 if n < 16 else ("256", n)
                        i += 2
                    else:
                        value = ("rgb", tuple(params[i + 2:i + 5]))
                        i += 4
                    if p == 38:
                        fg = value
                    else:
                        bg = value
                i += 1
        # tmux leaves out the blanks behind a line's last written cell.
        cells += [Cell(" ", None, None, PLAIN) for _ in range(width - len(cells))]
        rows.append(cells)
    if len(rows) != height or any(len(r) != width for r in rows):
        raise AssertionError("capture is not %d x %d cells: %r" % (width, height, text))
    return rows


# The number of the read system call on the machine that runs the tests.
READ_CALLS = {"x86_64": 0, "aarch64": 63}


def process_tree(root):
    """The number of process root and those of every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue  # gone meanwhile
        parent = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo += children.get(pid, [])
    return tree


def ended(pid):
    """Whether process pid has ended: gone, or a zombie its parent has not
    yet waited for."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def reads_terminal(root, terminal):
    """Whether process root, or a process below it, has a thread blocked in a
    read of the terminal whose device number is `terminal`: a key typed now
    is the one it reads.  (Under qemu-user the guest's read is qemu's own.)"""
    machine = os.uname().machine
    if machine not in READ_CALLS:
        raise AssertionError("the number of the read system call on %s is not known" % machine)
    for pid in process_tree(root):
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for task in tasks:
            try:
                with open("/proc/%d/task/%s/syscall" % (pid, task)) as f:
                    fields = f.read().split()
                if (len(fields) > 1 and fields[0] == str(READ_CALLS[machine]) and
                        os.stat("/proc/%d/fd/%d" % (pid, int(fields[1], 16))).st_rdev == terminal):
                    return True
            except (OSError, ValueError):
                continue  # gone meanwhile, or no longer in that call
    return False


def row_text(row):
    return "".join(cell.char for cell in row)


def screen_text(rows):
    return "\n".join("%2d|%s|" % (n, row_text(r)) for n, r in enumerate(rows, 1))


class Pane:
    """One pane of a private tmux server, running the launcher above."""

    def __init__(self, test, args, cwd, size=(80, 25), lang="C.UTF-8", clock=None,
                 stdin=None, stdout=None, ignore=(), stdout_pty=False, environment=None,
                 old_screen=OLD_SCREEN, capture=False, program=None, prefix=()):
        self.test = test
        self.width, self.height = size
        self.control = tempfile.mkdtemp(prefix="oskiver-tmux-")
        test.addCleanup(shutil.rmtree, self.control, ignore_errors=True)
        self.socket = os.path.join(self.control, "socket")
        self.pid_file = os.path.join(self.control, "pid")
        self.result_file = os.path.join(self.control, "result")
        self.stopped_file = os.path.join(self.control, "stopped")
        self.resume_file = os.path.join(self.control, "resume")

        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
               "LANG": lang, "TERM": "tmux-256color"}
        env.update(environment or {})
        if clock is not None:
            preload = [os.environ.get("OSKIVER_PRELOAD_FIRST"), test.frozen_clock()]
            env.update(LD_PRELOAD=":".join(p for p in preload if p), FAKETIME=clock,
                       FAKETIME_NO_CACHE="1", DONT_FAKE_MONOTONIC="1")
        elif os.environ.get("OSKIVER_PRELOAD_FIRST"):
            env["LD_PRELOAD"] = os.environ["OSKIVER_PRELOAD_FIRST"]
        # The binary, or the runner in front of it, is started by its path;
        # `program`, when given, is started in place of the binary, with its
        # words before the arguments.
        argv = [a if isinstance(a, bytes) else a.encode()
                for a in (*prefix, *command(*(program or [os.path.abspath(BINARY)]), *args))]
        program = shutil.which(argv[0].decode(), path=env["PATH"])
        if program is None:
            test.fail("the runner %s is not on PATH" % argv[0].decode())
        job = {"binary": os.path.abspath(program), "cwd": cwd, "prompt": PROMPT,
               "old_screen": old_screen, "stdin": stdin, "stdout": stdout,
               "argv": [a.hex() for a in argv],
               "env": {k: v.encode().hex() for k, v in env.items()},
               "pid": self.pid_file, "result": self.result_file,
               "stopped": self.stopped_file, "resume": self.resume_file,
               "ignore": [int(n) for n in ignore], "stdout_pty": stdout_pty}
        # With `capture`, every byte the pane gets from the start on is kept
        # in a file, exactly as the program wrote it.
        self.capture_file = os.path.join(self.control, "captured") if capture else None
        if capture:
            job.update(gate=os.path.join(self.control, "gate"), raw_output=True)
        job_file = os.path.join(self.control, "job.json")
        with open(job_file, "w") as f:
            json.dump(job, f)
        launcher = os.path.join(self.control, "launcher.py")
        with open(launcher, "w") as f:
            f.write(LAUNCHER)
        config = os.path.join(self.control, "tmux.conf")
        with open(config, "w") as f:
            # The pane stays when the launcher itself should die, for the
            # message of the failing test; no status line takes a row.
            f.write("set -g remain-on-exit on\nset -g status off\n")

        self.tmux_env = {"PATH": env["PATH"], "LANG": "C.UTF-8", "HOME": self.control}
        test.addCleanup(self.kill)
        self.tmux("-f", config, "new-session", "-d", "-x", str(self.width),
                  "-y", str(self.height), "-s", "oskiver",
                  sys.executable, launcher, job_file)
        shape = self.format("#{pane_width}x#{pane_height}")
        test.assertEqual(shape, "%dx%d" % size, "the pane is not the size asked for")
        self.terminal = os.stat(self.format("#{pane_tty}")).st_rdev
        self.launcher_pid = int(self.format("#{pane_pid}"))
        if capture:
            self.tmux("pipe-pane", "-o", "-t", "oskiver", "cat >" + shlex.quote(self.capture_file))
            open(job["gate"], "w").close()

    def tmux(self, *args):
        result = subprocess.run(["tmux", "-S", self.socket, *args], env=self.tmux_env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=20)
        if result.returncode != 0:
            raise AssertionError("tmux %s: %s" % (" ".join(args), result.stderr.decode()))
        return result.stdout.decode("utf-8")

    def kill(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], env=self.tmux_env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=20)

    def format(self, text):
        return self.tmux("display-message", "-p", "-t", "oskiver", text).rstrip("\n")

    def screen(self):
        return parse_capture(self.tmux("capture-pane", "-p", "-e", "-N", "-t", "oskiver"),
                             self.width, self.height)

    def cursor(self):
        """(visible, column, row), counting from 1."""
        flag, x, y = self.format("#{cursor_flag} #{cursor_x} #{cursor_y}").split()
        return flag == "1", int(x) + 1, int(y) + 1

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "oskiver", *keys)

    def wait_for(self, what, predicate, timeout=15):
        """Polls the pane until predicate(rows) holds; gives the rows."""
        deadline = time.monotonic() + timeout
        while True:
            rows = self.screen()
            if predicate(rows):
                return rows
            if time.monotonic() > deadline:
                self.test.fail("the pane never showed %s:\n%s" % (what, screen_text(rows)))
            time.sleep(0.05)

    def wait_for_text(self, text, timeout=15):
        return self.wait_for(repr(text), lambda rows: any(text in row_text(r) for r in rows),
                             timeout)

    def key_wait(self, timeout=15):
        """Waits for the key-wait prompt and, where the binary reads the
        terminal itself, until it reads it: a key typed before (the binary
        may still be on its way there) counts as typed ahead.  Gives the
        rows.  (Under Wine the console reads the terminal for the program,
        from before the wait on: press() sees to the keys there.)"""
        rows = self.wait_for_text("Hit any key to return to system", timeout)
        if HOST != "wine":
            self.wait_for_key_read(timeout)
        return rows

    def wait_for_key_read(self, timeout=15):
        deadline = time.monotonic() + timeout
        while not reads_terminal(self.child_pid(), self.terminal):
            if self.finished() or time.monotonic() > deadline:
                self.test.fail("the binary never read the terminal:\n" +
                               screen_text(self.screen()))
            time.sleep(0.02)

    def press(self, *keys, timeout=15):
        """Types keys into the key wait, once the binary reads them.  Under
        Wine the program drops what comes within the first tenth of a second
        of its wait, as typed ahead (a console that reads a terminal of its
        own may hand keys over late), a time a loaded machine stretches and
        that no one outside the program sees end: there the keys are typed
        again, as a user would, for as long as the wait goes on (the binary
        running, the cursor hidden)."""
        if HOST != "wine":
            self.wait_for_key_read(timeout)
            self.keys(*keys)
            return
        deadline = time.monotonic() + timeout
        while True:
            self.keys(*keys)
            again = time.monotonic() + 0.5
            while time.monotonic() < again:
                if self.finished() or self.cursor()[0]:
                    return
                time.sleep(0.05)
            if time.monotonic() > deadline:
                self.test.fail("the key wait never took %r:\n%s"
                               % (keys, screen_text(self.screen())))

    def child_pid(self, timeout=15):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.pid_file):
            if time.monotonic() > deadline:
                self.test.fail("the launcher never started the binary:\n" +
                               screen_text(self.screen()))
            time.sleep(0.02)
        with open(self.pid_file) as f:
            return int(f.read())

    def finished(self):
        return os.path.exists(self.result_file)

    def result(self, timeout=15):
        """How the binary ended, once it has, and the prompt is on the pane."""
        deadline = time.monotonic() + timeout
        while not self.finished():
            if time.monotonic() > deadline:
                self.test.fail("the binary, or a process it started, has not ended (%s):\n%s"
                               % (self.processes(), screen_text(self.screen())))
            time.sleep(0.05)
        with open(self.result_file) as f:
            result = json.load(f)
        self.wait_for("the prompt after the end",
                      lambda rows: any(PROMPT in row_text(r) for r in rows))
        return result

    def processes(self):
        """The processes still below the launcher, by number and name."""
        names = []
        for pid in process_tree(self.launcher_pid)[1:]:
            try:
                with open("/proc/%d/comm" % pid) as f:
                    names.append("%d %s" % (pid, f.read().strip()))
            except OSError:
                pass
        return ", ".join(names) or "none"

    def captured(self, timeout=15):
        """The bytes the pane got, once the prompt after the end is among them."""
        deadline = time.monotonic() + timeout
        while True:
            with open(self.capture_file, "rb") as f:
                data = f.read()
            if data.endswith(PROMPT.encode()):
                return data
            if time.monotonic() > deadline:
                self.test.fail("the pane never got the prompt: %r" % data)
            time.sleep(0.05)

    def stopped_mode(self, timeout=15):
        """The terminal's mode while the binary is stopped by the job control,
        and its mode from before the run."""
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.stopped_file):
            if time.monotonic() > deadline:
                self.test.fail("the binary was never stopped:\n" + screen_text(self.screen()))
            time.sleep(0.02)
        with open(self.stopped_file) as f:
            stopped = json.load(f)
        return stopped["mode"], stopped["mode_before"]

    def resume(self):
        """Continues the stopped binary, and waits until it is going again."""
        open(self.resume_file, "w").close()
        deadline = time.monotonic() + 15
        while os.path.exists(self.stopped_file):
            if time.monotonic() > deadline:
                self.test.fail("the binary was not continued")
            time.sleep(0.02)

    def assert_still_waiting(self, seconds=1.0):
        pid = self.child_pid()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.finished() or ended(pid):
                self.test.fail("the binary ended without a key:\n" + screen_text(self.screen()))
            time.sleep(0.05)


class TerminalTest(GameTest):

    def setUp(self):
        super().setUp()
        self.require("tmux", "tmux")

    def pane(self, *args, **kwargs):
        return Pane(self, [a if isinstance(a, bytes) else a.encode() for a in args],
                    self.dir, **kwargs)

    def assert_rows(self, rows, expected, first=1):
        """Each expected row, from row `first` on, is a list of (text, fg) or
        (text, fg, bg, attributes) pieces, on black and without attributes
        when not given; the rest of the row is blank."""
        for number, pieces in enumerate(expected, first):
            row = rows[number - 1]
            want = "".join(piece[0] for piece in pieces)
            with self.subTest(row=number):
                self.assertEqual(row_text(row), want.ljust(len(row)), "\n" + screen_text(rows))
                column = 0
                for text, fg, *rest in pieces:
                    bg, attributes = rest if rest else (BLACK, PLAIN)
                    if HOST == "wine":
                        # Wine's console draws its black background as the
                        # terminal's own, and a Windows console cannot blink.
                        bg = DEFAULT if bg == BLACK else bg
                        fg = DEFAULT if (fg, bg) == (LIGHT_GREY, DEFAULT) else fg
                        attributes = attributes - BLINK
                    for cell in row[column:column + len(text)]:
                        self.assertEqual(cell.colour(), (fg, bg, attributes),
                                         "row %d, %r in %r" % (number, cell, text))
                    column += len(text)

    def assert_terminal_given_back(self, pane, result, prompt_at):
        """The input mode is the one from before the run, and the prompt
        written after the end stands at prompt_at (column, row) in the
        terminal's own colours, with the cursor visible behind it.  (Under
        Wine the terminal's modes are those Wine's console sets and leaves,
        not the program's: the program gives back the console's own input
        mode, which the Windows console tests look at.)"""
        if HOST != "wine":
            self.assertEqual(result["mode_after"], result["mode_before"])
            self.assertTrue(result["lflag_after"] & termios.ECHO, "echo is off")
            self.assertTrue(result["lflag_after"] & termios.ICANON, "line input is off")
        self.assert_prompt_given_back(pane, prompt_at)

    def assert_prompt_given_back(self, pane, prompt_at):
        """The prompt written after the end stands at prompt_at (column, row)
        in the terminal's own colours, with the cursor visible behind it."""
        column, row = prompt_at
        rows = pane.screen()
        prompt = rows[row - 1][column - 1:column - 1 + len(PROMPT)]
        self.assertEqual(row_text(prompt), PROMPT, "\n" + screen_text(rows))
        for cell in prompt:
            self.assertEqual(cell.colour(), (DEFAULT, DEFAULT, PLAIN),
                             "the colours are not reset: %r" % cell)
        self.assertEqual(pane.cursor(), (True, column + len(PROMPT), row))

    def test_completed_run_paints_the_twelve_lines_in_their_colours(self):
        self.game(player_count=10, messages=25)
        pane = self.pane("F:-4", "I:MSGS.DAT", clock=FROZEN_NOON)
        result = pane.result()
        self.assertEqual((result["exit"], result["signal"]), (0, None))
        rows = pane.screen()
        self.assert_rows(rows, BANNER + completed_rows())
        self.assert_rows(rows, [[]] * 12, first=14)
        self.assert_terminal_given_back(pane, result, prompt_at=(1, 13))

    def test_scrolling_in_a_small_pane_keeps_the_bottom_row(self):
        # 40 x 10: the width and height come from the terminal; long lines
        # wrap at column 40, the text area is rows 1 to 9 and scrolls, and
        # the bottom row stays blank.
        self.game(player_count=10, messages=25)
        pane = self.pane("F:-4", "I:MSGS.DAT", size=(40, 10), clock=FROZEN_NOON)
        result = pane.result()
        self.assertEqual(result["exit"], 0)
        rows = pane.screen()
        self.assert_rows(rows, [
            [("Number of Messages defined in this datab", LIGHT_CYAN)],
            [("ase is  25 ", LIGHT_CYAN)],
            [("Opening MSGS.DAT for Oskiver # 12 ", CYAN)],
            [("Opening Twsmf.dat to stick in Message...", LIGHT_CYAN)],
            [("Sending Message To   : ", LIGHT_BLUE), (" 5 ", YELLOW)],
            [("Sending Message From : ", LIGHT_BLUE), (" 1 ", YELLOW)],
            [],
            [("Done!", LIGHT_GREEN)],
        ])
        self.assert_rows(rows, [[]], first=10)
        self.assert_terminal_given_back(pane, result, prompt_at=(1, 9))

    def test_refusal_blinks_in_light_red(self):
        pane = self.pane("F:5", "A.DAT")
        result = pane.result()
        self.assertEqual(result["exit"], 2)
        rows = pane.screen()
        self.assert_rows(rows, [
            [("5", LIGHT_GREY)],
            [("Invalid Command Line! Please read the Instructions!!", LIGHT_RED, BLACK, BLINK)],
        ])
        self.assert_terminal_given_back(pane, result, prompt_at=(1, 3))

    def test_failure_report_waits_for_a_key(self):
        self.game()
        pane = self.pane("F:5", "I:NODIR\\MSGS.DAT", clock=FROZEN_NOON)
        rows = pane.key_wait()
        self.assert_rows(rows, BANNER + [[]])
        self.assertRegex(row_text(rows[6]), r"^Path not found in module OSKV     at address "
                                            r"[0-9A-F]{4}:[0-9A-F]{4} *$")
        self.assertEqual([row_text(r).rstrip() for r in rows[7:9]],
                         ["", "Hit any key to return to system"])
        for cell in rows[6] + rows[8]:
            if cell.char != " ":
                self.assertEqual(cell.colour(), (DEFAULT, DEFAULT, PLAIN),
                                 "the report has colours of its own: %r" % cell)
        self.assertFalse(pane.cursor()[0], "the cursor shows during the key wait")
        pane.assert_still_waiting()
        pane.press("-l", "x")
        result = pane.result()
        self.assertEqual((result["exit"], result["signal"]), (76, None))
        self.assert_terminal_given_back(pane, result, prompt_at=(1, 10))

    def test_a_key_of_several_bytes_is_taken_whole(self):
        self.game()
        for key in ("Up", "F1", "é"):
            with self.subTest(key=key):
                pane = self.pane("F:5", "I:NODIR\\MSGS.DAT", clock=FROZEN_NOON)
                pane.key_wait()
                if key == "é":
                    pane.press("-l", key)
                else:
                    pane.press(key)
                result = pane.result()
                self.assertEqual((result["exit"], result["leftover"]), (76, ""))
                pane.kill()

    def test_output_on_another_terminal_counts_as_redirected(self):
        self.skip_on_host(("wine",), 'a second terminal on the standard output: Wine gives such a program no standard output of its own kind, and Windows has one console per program')
        self.game()
        pane = self.pane("F:5", "I:NODIR\\MSGS.DAT", clock=FROZEN_NOON, stdout_pty=True)
        result = pane.result()
        self.assertEqual(result["exit"], 76)
        output = bytes.fromhex(result["other_terminal"])
        self.assertTrue(output.startswith(b"5\r\nNODIR\\MSGS.DAT\r\nOskiver v1.00"), output)
        self.assertRegex(output, rb"\r\nPath not found in module OSKV     at address "
                                 rb"[0-9A-F]{4}:[0-9A-F]{4}\r\n\Z")
        self.assertNotIn(b"\x1b", output)
        # The display is only cleared, and no key is waited for.
        rows = pane.screen()
        self.assertEqual([row_text(r).strip() for r in rows if row_text(r).strip()], [PROMPT.strip()])

    def test_redirected_streams_take_no_key_wait(self):
        self.game()
        with self.subTest("standard output to a file"):
            output = self.path("out.txt")
            pane = self.pane("F:5", "I:NODIR\\MSGS.DAT", stdout=output)
            result = pane.result()
            self.assertEqual(result["exit"], 76)
            with open(output, "rb") as f:
                self.assertRegex(f.read(), rb"game\.\.\.\.\.\r\n\r\nPath not found in module OSKV  "
                                           rb"   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n\Z")
            # The run cleared the display and showed nothing on it.
            self.assert_rows(pane.screen(), [[]] * 24, first=2)
            self.assert_terminal_given_back(pane, result, prompt_at=(1, 1))
            pane.kill()
        with self.subTest("standard input from /dev/null"):
            pane = self.pane("F:5", "I:NODIR\\MSGS.DAT", stdin=os.devnull)
            result = pane.result()
            self.assertEqual(result["exit"], 76)
            rows = pane.screen()
            self.assert_rows(rows, BANNER + [[]])
            self.assertRegex(row_text(rows[6]), r"^Path not found in module OSKV     at address ")
            self.assert_rows(rows, [[]] * 17, first=9)
            self.assert_terminal_given_back(pane, result, prompt_at=(1, 8))
            pane.kill()

    def test_keys_typed_ahead_neither_show_nor_end_the_wait(self):
        # A lock held on twsmf.dat stalls the run for 5 seconds before it
        # fails with 70; the keys typed during the stall come before the wait.
        self.game()
        self.write("twsmf.dat", b"")
        with open(self.path("twsmf.dat"), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            pane = self.pane("F:5", "I:MSGS.DAT", clock=FROZEN_NOON)
            pane.wait_for_text("Opening MSGS.DAT for Oskiver # 12")
            pane.keys("-l", "zxz")
            pane.keys("Enter")
            pane.keys("-l", "qvq")
            rows = pane.key_wait(timeout=20)
        self.assert_rows(rows, BANNER + [
            [("Number of Messages defined in this database is  25 ", LIGHT_CYAN)],
            [("Opening MSGS.DAT for Oskiver # 12 ", CYAN)],
        ])
        self.assertRegex(row_text(rows[8]), r"^Permission denied in module OSKV     at address ")
        self.assertEqual([row_text(r).rstrip() for r in rows[9:11]],
                         ["", "Hit any key to return to system"])
        for row in rows:
            self.assertNotRegex(row_text(row), "zxz|qvq", "typed keys are shown\n" +
                                screen_text(rows))
        pane.assert_still_waiting()
        pane.press("-l", "x")
        result = pane.result()
        self.assertEqual(result["exit"], 70)
        self.assert_terminal_given_back(pane, result, prompt_at=(1, 12))

    def test_a_run_out_of_memory_reports_and_gives_the_terminal_back(self):
        self.skip_on_host(("qemu", "wine"), "a limit of the address space binds the emulator, "
                          "which reserves the guest's whole space at its start")
        self.game()
        # The limits at which a run with redirected output runs short; at the
        # terminal, which the screen's painting costs more, it runs short too.
        short = [limit for limit, (outcome, _) in memory_limit_outcomes(self).items()
                 if outcome == "out of memory"]
        self.assertTrue(short, "no limit ran the program short")
        limit = short[len(short) // 2]
        pane = self.pane(*LONG_COMMAND_LINE, prefix=(
            self.require("prlimit", "util-linux"), "--as=%d" % limit, "--"))
        rows = pane.key_wait()
        texts = [row_text(row).rstrip() for row in rows]
        reports = [n for n, text in enumerate(texts)
                   if re.match(r"Insufficient memory in module OSKV     at address "
                               r"[0-9A-F]{4}:[0-9A-F]{4}$", text)]
        self.assertEqual(len(reports), 1, "\n" + screen_text(rows))
        self.assertEqual(texts[reports[0] + 1:reports[0] + 3], ["", "Hit any key to return to system"])
        self.assertFalse(pane.cursor()[0], "the cursor shows during the key wait")
        pane.keys("-l", "x")
        result = pane.result()
        self.assertEqual((result["exit"], result["signal"]), (8, None))
        self.assert_terminal_given_back(pane, result, prompt_at=(1, reports[0] + 4))

    def test_control_bytes_in_the_command_line_are_shown_not_obeyed(self):
        # ESC ( 0 would switch the terminal to its line-drawing characters,
        # which would garble every small letter shown after it.
        with self.subTest("sender of a refused command line"):
            pane = self.pane(b"F:\x1b(0", b"A.DAT")
            result = pane.result()
            self.assertEqual(result["exit"], 2)
            self.assert_rows(pane.screen(), [
                [("\u2190(0", LIGHT_GREY)],
                [("Invalid Command Line! Please read the Instructions!!", LIGHT_RED, BLACK,
                  BLINK)],
            ])
            pane.kill()
        with self.subTest("database name flashed before the banner"):
            self.game()
            pane = self.pane(b"F:5", b"I:A\x1b(0\x0e\x1b7B", clock=FROZEN_NOON)
            rows = pane.key_wait()
            self.assert_rows(rows, BANNER + [[]])
            self.assertRegex(row_text(rows[6]), r"^Bad file name in module OSKV ")
            self.assertFalse(pane.cursor()[0], "the cursor shows during the key wait")
            pane.press("-l", "x")
            self.assertEqual(pane.result()["exit"], 64)
            pane.kill()
        # The database under the very bytes of its name.
        with open(os.path.join(os.fsencode(self.dir), b"A\x7f\x9b\xb0B"), "wb") as f:
            f.write(database([b"one message"]))
        for lang, shown in (("C.UTF-8", "A\u2302\u00a2\u2591B"), ("C", "A???B")):
            with self.subTest("database name of a completed run", lang=lang):
                self.skip_on_host(("wine",), "argument bytes that are no text in the locale: "
                                  "Wine turns them into UTF-16 its own way before the program "
                                  "sees them")
                pane = self.pane(b"F:5", b"I:A\x7f\x9b\xb0B", lang=lang, clock=FROZEN_NOON)
                self.assertEqual(pane.result()["exit"], 0)
                self.assert_rows(pane.screen(), [
                    [("Opening %s for Oskiver # 1 " % shown, CYAN)]], first=7)
                pane.kill()

    def test_signal_during_the_key_wait_gives_the_terminal_back(self):
        self.skip_on_host(("wine",), 'POSIX signals: SIGTERM and SIGHUP end a Wine process at once, and Ctrl+C is a console event there (test_windows_console)')
        cases = [
            ("SIGTERM", signal.SIGTERM, lambda pane: os.kill(pane.child_pid(), signal.SIGTERM)),
            ("SIGHUP", signal.SIGHUP, lambda pane: os.kill(pane.child_pid(), signal.SIGHUP)),
            ("SIGINT from Ctrl+C", signal.SIGINT, lambda pane: pane.keys("C-c")),
            ("SIGQUIT from Ctrl+\\", signal.SIGQUIT, lambda pane: pane.keys("C-\\")),
        ]
        self.game()
        for name, number, send in cases:
            with self.subTest(name):
                pane = self.pane("F:5", "I:NODIR\\MSGS.DAT", clock=FROZEN_NOON)
                try:
                    pane.key_wait()
                    send(pane)
                    result = pane.result()
                    self.assertEqual((result["exit"], result["signal"]), (None, number))
                    if number == signal.SIGQUIT:
                        self.skip_on_host(("qemu",), "qemu-user itself writes 'uncaught target "
                                          "signal 3 (Quit) - core dumped' on the terminal when "
                                          "the program dies of SIGQUIT, behind its last bytes")
                    self.assert_terminal_given_back(pane, result, prompt_at=(32, 9))
                finally:
                    pane.kill()


    def test_stop_by_job_control_gives_the_terminal_back_until_continued(self):
        self.skip_on_host(("wine",), 'job control: Windows stops no program')
        self.game()
        pane = self.pane("F:5", "I:NODIR\\MSGS.DAT", clock=FROZEN_NOON)
        pane.key_wait()
        for _ in range(2):
            os.kill(pane.child_pid(), signal.SIGTSTP)
            mode, before = pane.stopped_mode()
            self.assertEqual(mode, before, "the input mode is not given back")
            self.assertTrue(pane.cursor()[0], "the cursor stays hidden while stopped")
            pane.resume()
            pane.wait_for("the cursor hidden again", lambda rows: not pane.cursor()[0])
            pane.assert_still_waiting(seconds=0.5)
        pane.press("-l", "x")
        result = pane.result()
        self.assertEqual((result["exit"], result["signal"]), (76, None))
        self.assert_terminal_given_back(pane, result, prompt_at=(1, 10))

    def test_no_color_paints_the_same_screen_in_the_terminals_own_colours(self):
        # NO_COLOR set and not empty: the cells, the clear of the old screen,
        # the cursor and the key wait are those of a run in colour, and no
        # cell has a colour or blinks.  Set but empty, it asks for nothing.
        self.game()
        cases = [
            ("completed run", ("F:-4", "I:MSGS.DAT"), 0, (1, 13)),
            ("refusal, blinking", ("F:5", "A.DAT"), 2, (1, 3)),
            ("failure and key wait", ("F:5", "I:NODIR\\MSGS.DAT"), 76, (1, 10)),
        ]

        def run(args, exit_code, prompt_at, environment):
            pane = self.pane(*args, clock=FROZEN_NOON, environment=environment)
            if exit_code == 76:
                pane.key_wait()
                self.assertFalse(pane.cursor()[0], "the cursor shows during the key wait")
                pane.press("-l", "x")
            result = pane.result()
            self.assertEqual((result["exit"], result["signal"]), (exit_code, None))
            rows = pane.screen()
            self.assert_terminal_given_back(pane, result, prompt_at)
            pane.kill()
            return rows

        def colours(rows):
            return {cell.colour() for row in rows for cell in row if cell.char != " "}

        for name, args, exit_code, prompt_at in cases:
            with self.subTest(name):
                coloured = run(args, exit_code, prompt_at, {})
                self.assertGreater(colours(coloured) - {(DEFAULT, DEFAULT, PLAIN)}, set(),
                                   "the run in colour shows no colour")
                # Any value but the empty one counts, "0" as well.
                for value in ("1", "0"):
                    plain = run(args, exit_code, prompt_at, {"NO_COLOR": value})
                    self.assertNotIn("left over", screen_text(plain), "the old screen stays")
                    self.assertEqual(screen_text(plain), screen_text(coloured), value)
                    self.assertEqual(colours(plain), {(DEFAULT, DEFAULT, PLAIN)},
                                     "NO_COLOR=%s\n%s" % (value, screen_text(plain)))
                empty = run(args, exit_code, prompt_at, {"NO_COLOR": ""})
                self.assertEqual(screen_text(empty), screen_text(coloured))
                self.assertEqual(colours(empty), colours(coloured))
        with self.subTest("standard output to a file"):
            written = {}
            for value in (None, "1"):
                output = self.path("out-%s.txt" % value)
                pane = self.pane("F:5", "I:NODIR\\MSGS.DAT", clock=FROZEN_NOON, stdout=output,
                                 environment={"NO_COLOR": value} if value else {})
                self.assertEqual(pane.result()["exit"], 76)
                self.assert_rows(pane.screen(), [[]] * 24, first=2)
                pane.kill()
                with open(output, "rb") as f:
                    written[value] = f.read()
            self.assertIn(b"Path not found", written[None])
            self.assertEqual(written["1"], written[None], "NO_COLOR changed the written output")

    def test_dumb_terminal_gets_the_lines_of_a_redirected_run_and_no_control(self):
        self.skip_on_host(("wine",), "TERM=dumb: Wine's console draws on the terminal with its own control sequences, whatever the program writes")
        # TERM=dumb: the run writes to the terminal exactly what it writes
        # to a redirected standard output, with no clear, no cursor
        # sequence and no colour; the key wait after a failure stays.
        self.game()
        cases = [
            ("completed run", ("F:-4", "I:MSGS.DAT"), 0, b""),
            ("refusal", ("F:5", "A.DAT"), 2, b""),
            ("failure and key wait", ("F:5", "I:NODIR\\MSGS.DAT"), 76,
             b"\r\nHit any key to return to system\r\n"),
        ]
        for name, args, exit_code, key_wait in cases:
            with self.subTest(name):
                output = self.path("out-%d.txt" % exit_code)
                pane = self.pane(*args, clock=FROZEN_NOON, stdout=output)
                self.assertEqual(pane.result()["exit"], exit_code)
                pane.kill()
                with open(output, "rb") as f:
                    redirected = f.read()
                self.assertIn(b"\r\n", redirected)

                pane = self.pane(*args, clock=FROZEN_NOON, environment={"TERM": "dumb"},
                                 old_screen="", capture=True)
                if key_wait:
                    pane.key_wait()
                    pane.assert_still_waiting(seconds=0.5)
                    pane.press("-l", "x")
                result = pane.result()
                self.assertEqual((result["exit"], result["signal"]), (exit_code, None))
                got = pane.captured()[:-len(PROMPT)]
                self.assertNotIn(b"\x1b", got)
                self.assertEqual(got, redirected + key_wait)
                lines = got.decode("ascii").split("\r\n")
                rows = pane.screen()
                self.assertEqual([row_text(r).rstrip() for r in rows[:len(lines) - 1]],
                                 [line.rstrip() for line in lines[:-1]],
                                 "\n" + screen_text(rows))
                self.assert_terminal_given_back(pane, result, prompt_at=(1, len(lines)))
                pane.kill()
                with self.subTest(name, standard_output="to a file"):
                    dumb_output = self.path("dumb-%d.txt" % exit_code)
                    pane = self.pane(*args, clock=FROZEN_NOON, environment={"TERM": "dumb"},
                                     old_screen="", capture=True, stdout=dumb_output)
                    self.assertEqual(pane.result()["exit"], exit_code)
                    self.assertEqual(pane.captured(), PROMPT.encode(),
                                     "the run wrote onto a dumb display")
                    with open(dumb_output, "rb") as f:
                        self.assertEqual(f.read(), redirected)
                    pane.kill()

    def test_dumb_terminal_gets_no_control_from_a_signal_either(self):
        self.skip_on_host(("wine",), "TERM=dumb and POSIX signals: Wine's console draws with its own control sequences")
        # Ended by a signal or stopped and continued during the key wait, the
        # run writes nothing onto a dumb terminal but its lines, and gives
        # the input mode back.
        self.game()
        pane = self.pane("F:5", "I:NODIR\\MSGS.DAT", clock=FROZEN_NOON,
                         environment={"TERM": "dumb"}, old_screen="", capture=True)
        pane.key_wait()
        os.kill(pane.child_pid(), signal.SIGTSTP)
        mode, before = pane.stopped_mode()
        self.assertEqual(mode, before, "the input mode is not given back")
        pane.resume()
        pane.assert_still_waiting(seconds=0.5)
        os.kill(pane.child_pid(), signal.SIGTERM)
        result = pane.result()
        self.assertEqual((result["exit"], result["signal"]), (None, signal.SIGTERM))
        got = pane.captured()
        self.assertNotIn(b"\x1b", got)
        self.assertTrue(got.endswith(b"\r\n\r\nHit any key to return to system" + PROMPT.encode()),
                        got)
        self.assert_terminal_given_back(pane, result, prompt_at=(32, 11))

    def test_signals_ignored_at_start_stay_ignored(self):
        self.skip_on_host(("wine",), 'POSIX signals ignored at start: a Windows program has no such signals')
        # As under nohup: a hangup neither ends the run nor is caught.
        self.game()
        pane = self.pane("F:5", "I:NODIR\\MSGS.DAT", clock=FROZEN_NOON,
                         ignore=(signal.SIGHUP, signal.SIGTERM))
        pane.key_wait()
        for number in (signal.SIGHUP, signal.SIGTERM):
            os.kill(pane.child_pid(), number)
        pane.assert_still_waiting(seconds=0.5)
        pane.press("-l", "x")
        result = pane.result()
        self.assertEqual((result["exit"], result["signal"]), (76, None))


if __name__ == "__main__":
    unittest.main()

"""Runs in a directory others can write: one whose group or every user may
write it (sticky or not), or that belongs to a user other than the one the
run acts as and root.  There a link is followed only when it is the acting
user's or root's, a file of more than one hard link is never opened, and an
existing file to write that is another user's is not written; every link on
the way to a file is judged in its own directory.  FIFOs and the kernel's
files are refused anywhere.  What the rule refuses ends oskiver with 75
"Path/File access error" and oskiver-db with 1, naming the name, before a
byte is read or written; oskiver-db check names it as a problem.

Each test is a table: the directories (whose, group, mode, who runs) times
the names planted there (links of another user to files of root's, to a
secret only root may read and to the acting user's own file; a hard link of
a file of root's; a FIFO; a link to a kernel file; and the names the rule
lets be) times each file of both programs.  The outcome each case must have
follows from the rule and, where the rule lets a name be, from what the
acting user may do with what it leads to.  Every case checks besides that
nothing but the file the run writes changed, and that the secret's bytes
reach no output and no file.  Root lays every case down and gives each
link, FIFO and file to its user (lchown): on disk the same as if that user
had made it.  The cases run in parallel, each in a folder of its own."""
import concurrent.futures
import grp
import os
import pwd
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from typing import Callable, NamedTuple, Optional

from harness import (BINARY, DB_BINARY, NOBODY, RECORD, GameTest, command, database,
                     players, reachable_copy, report_line, twdata)
from test_db import post

# The secret only root may read: no output and no file may ever hold it.
SECRET = b"ROOT-ONLY-SECRET"
ACCESS_ERROR = report_line("Path/File access error") + r"\Z"
MESSAGES = [b"Message number %d" % k for k in range(1, 26)]
NEW_TEXT = b"a new message\n"
# A read-only file of the kernel's, which no one can write, not even root.
KERNEL_FILE = ("/sys/kernel/uevent_seqnum" if os.path.isfile("/sys/kernel/uevent_seqnum")
               else "/proc/self/comm")
# How long a run may take before it counts as blocked (on a FIFO that it
# opened and nobody writes or reads): a run takes milliseconds.
BLOCKED_AFTER = 15
# What the kernel itself does with links in sticky directories others can
# write; the rule's outcomes are the same whatever it says.
PROTECTED_SYMLINKS = "/proc/sys/fs/protected_symlinks"


def unnamed_id(first, lookup):
    """The first number from `first` on that `lookup` (getpwuid, getgrgid)
    does not know: an identity that leaves nothing behind on the machine."""
    for number in range(first, first + 1000):
        try:
            lookup(number)
        except KeyError:
            return number
    raise RuntimeError("no unnamed id from %d on" % first)


# Another user and a group the board's user shares with it, both without an
# entry in /etc/passwd or /etc/group; the other user owns files only, it
# never runs anything.
OTHER = unnamed_id(4712, pwd.getpwuid)
GROUP = unnamed_id(4711, grp.getgrgid)
try:
    BOARD_GROUP = pwd.getpwuid(NOBODY).pw_gid
except KeyError:
    BOARD_GROUP = None


class Row(NamedTuple):
    """A directory of the table: its owner, group and mode, who runs the
    programs there (root or the board's user) and whom they act as, and the
    other user who plants names there."""
    words: str
    owner: int
    group: int
    mode: int
    runner: int
    acting: int
    other: int = OTHER
    # Only named from a game elsewhere (I: and check --database).
    elsewhere_only: bool = False

    @property
    def others_write(self):
        return bool(self.mode & 0o022) or self.owner not in (self.acting, 0)

    @property
    def root_among_renamers(self):
        """Root acts where others can rename its entries: they may write the
        directory and it is not sticky."""
        return self.acting == 0 and self.others_write and not self.mode & 0o1000


ROWS = [
    Row("the board user's 0755, run by root", NOBODY, BOARD_GROUP, 0o755, 0, NOBODY),
    Row("the board user's 0755, run by that user", NOBODY, BOARD_GROUP, 0o755, NOBODY, NOBODY),
    Row("root:GROUP 2775", 0, GROUP, 0o2775, 0, 0),
    Row("root's 0777", 0, 0, 0o777, 0, 0),
    Row("root's 1777", 0, 0, 0o1777, 0, 0),
    Row("root:GROUP 3775", 0, GROUP, 0o3775, 0, 0),
    Row("the board user's 2775", NOBODY, GROUP, 0o2775, 0, NOBODY),
    # Root's game in a directory of its own, its database in the board
    # user's home: the board user planted what is there.
    Row("the board user's 0755 for root's I: path", NOBODY, BOARD_GROUP, 0o755, 0, 0,
        other=NOBODY, elsewhere_only=True),
]


class Kind(NamedTuple):
    """A name planted in the directory: who made it and what it is or leads
    to.  `target` is one of root (a file of root's that everyone may read),
    secret (a file only root may read), actor (the acting user's own file
    in the acting user's directory), hard (a hard link of a file of
    root's), own (the acting user's file itself), other_own (another user's
    file, 0666, itself), none (no file yet), fifo, kernel, chain (a link to
    another user's link, in a directory everyone may write, to the acting
    user's file), home (a link to the acting user's directory, which holds
    the file)."""
    words: str
    made_by: Optional[str]  # the owner of the link or file: other, actor or root
    target: str
    # The files it is planted for: all, outputs (names a run may create) or
    # paths (names given with a directory).
    files: str = "all"


KINDS = [
    Kind("another user's link to a file of root's", "other", "root"),
    Kind("another user's link to a secret of root's", "other", "secret"),
    Kind("another user's link to the acting user's file", "other", "actor"),
    Kind("a hard link of a file of root's", "root", "hard"),
    Kind("another user's FIFO", "other", "fifo"),
    Kind("another user's link to a kernel file", "other", "kernel"),
    Kind("the acting user's link to another user's link in a directory everyone may write",
         "actor", "chain"),
    Kind("the acting user's link to its own file", "actor", "actor"),
    Kind("root's link to the acting user's file", "root", "actor"),
    Kind("the acting user's file", "actor", "own"),
    Kind("another user's file, 0666", "other", "other_own"),
    Kind("no file yet", None, "none", files="outputs"),
    Kind("another user's link to the acting user's directory", "other", "home", files="paths"),
    Kind("the acting user's link to its own directory", "actor", "home", files="paths"),
]

# The words each planted file holds, after what it is.
LABELS = {"root": b"root's file", "secret": SECRET, "actor": b"the acting user's file",
          "home": b"the acting user's file", "chain": b"the acting user's file",
          "hard": b"root's linked file", "own": b"the acting user's own file",
          "other_own": b"another user's file"}


def player_file(label):
    return twdata([b"%s %d" % (label, n) for n in range(2, 11)])


def message_database(label):
    return database([b"%s, message %d" % (label, k) for k in range(1, 6)])


def message_file(label):
    return post(label + b", post 1", 5, 1) + post(label + b", post 2", 6, 2)


def message_text(label):
    return b"".join(b"%s, line %d\n" % (label, k) for k in range(1, 4))


def old_database(label):
    return database([label + b", the old database"])


def old_text(label):
    return label + b", the old text\n"


class Role(NamedTuple):
    """A file of one of the programs: the name planted for it, what such a
    file holds, how the program uses it (read, append, replace), the
    command line (given the name and the case's layout), and what lies
    beside it: the game (twdata.dat, MSGS.DAT, twsmf.dat in the directory),
    a game elsewhere that names the directory's database, or a database
    to export."""
    words: str
    program: str  # oskiver, db or check
    name: str
    content: Callable[[bytes], bytes]
    use: str
    args: Callable[[str, "Layout"], tuple]
    beside: str = ""
    takes_path: bool = False
    stdin: Optional[bytes] = None
    # The kinds planted for it, when not all.
    kinds: Optional[tuple] = None


RUN = ("F:-4",)
OSKIVER_ROLES = [
    Role("oskiver's twdata.dat", "oskiver", "twdata.dat", player_file, "read",
         lambda name, at: RUN + ("I:MSGS.DAT",), beside="game"),
    Role("oskiver's database (I:)", "oskiver", "MSGS.DAT", message_database, "read",
         lambda name, at: RUN + ("I:" + name,), beside="game", takes_path=True),
    Role("oskiver's twsmf.dat", "oskiver", "twsmf.dat", message_file, "append",
         lambda name, at: RUN + ("I:MSGS.DAT",), beside="game"),
    Role("oskiver's I: path from a game elsewhere", "oskiver", "MSGS.DAT", message_database,
         "read", lambda name, at: RUN + ("I:" + os.path.join(at.dir, name),),
         beside="elsewhere", takes_path=True),
]
DB_ROLES = [
    Role("build's database", "db", "MSGS.DAT", old_database, "replace",
         lambda name, at: ("build", os.path.join(at.home, "new.txt"), name), beside="text",
         takes_path=True),
    # The text on a pipe, made by the user who runs the program; one that
    # keeps its identity only: a pipe is its maker's alone, which a run by
    # root acting as another user cannot open again through /dev/stdin.
    Role("build's database, its text on a pipe", "db", "MSGS.DAT", old_database, "replace",
         lambda name, at: ("build", "/dev/stdin", name), stdin=NEW_TEXT,
         kinds=("own", "none")),
    Role("build's text", "db", "msgs.txt", message_text, "read",
         lambda name, at: ("build", name, "NEW.DAT"), takes_path=True),
    Role("export's output", "db", "out.txt", old_text, "replace",
         lambda name, at: ("export", "MSGS.DAT", name), beside="database", takes_path=True),
    Role("players", "db", "twdata.dat", player_file, "read",
         lambda name, at: ("players",) if name == "twdata.dat" else ("players", name),
         takes_path=True),
    Role("list", "db", "MSGS.DAT", message_database, "read",
         lambda name, at: ("list", name), takes_path=True),
    Role("posts", "db", "twsmf.dat", message_file, "read",
         lambda name, at: ("posts",) if name == "twsmf.dat" else ("posts", name),
         takes_path=True),
]
# check looks at each file as a run would use it.
CHECK_DATABASE = Role("check's database", "check", "MSGS.DAT", message_database, "read",
                      lambda name, at: ("check", "--database", name), beside="game",
                      takes_path=True)
CHECK_ELSEWHERE = Role("check's I: path from a game elsewhere", "check", "MSGS.DAT",
                       message_database, "read",
                       lambda name, at: ("check", "--database", os.path.join(at.dir, name)),
                       beside="elsewhere", takes_path=True)
CHECK_ROLES = [
    Role("check's twdata.dat", "check", "twdata.dat", player_file, "read",
         lambda name, at: ("check", "--database", "MSGS.DAT"), beside="game"),
    CHECK_DATABASE,
    Role("check's twsmf.dat", "check", "twsmf.dat", message_file, "append",
         lambda name, at: ("check", "--database", "MSGS.DAT"), beside="game"),
    CHECK_ELSEWHERE,
]


# The outcome of a run by root that writes where others can rename its
# entries: refused before any file is opened, whatever is planted.
ROOT_REFUSED = "refused by root's rule"


def writes_in_directory(role):
    """True when the program writes or creates in the table's directory:
    oskiver and check run there, build makes its database there."""
    if role.program in ("oskiver", "check"):
        return role.beside == "game"
    return role.use != "read" or role.words.startswith("build's")


def expected(row, kind, role):
    """True when the run uses the planted name, False when it is refused,
    ROOT_REFUSED when root refuses the directory itself, None when neither
    the rule nor the acting user's rights alone decide (a hard link of
    root's replaced in the acting user's own directory)."""
    if row.root_among_renamers and writes_in_directory(role):
        return ROOT_REFUSED
    if kind.target in ("fifo", "kernel", "chain"):
        return False
    if row.others_write:
        # A link of the directory's owner is followed; acting as root where
        # its entries can be renamed, only to what the owner may read.
        owners_link = row.other == row.owner and kind.target != "secret"
        if kind.made_by == "other" and kind.target != "other_own" and not owners_link:
            return False
        if kind.target == "hard":
            return False
        if kind.target == "other_own" and role.use != "read":
            return False
    # The rule lets it be: what the acting user may do with it decides.
    root = row.acting == 0
    if kind.target == "root":
        return role.use == "read" or root
    if kind.target == "secret":
        return root
    if kind.target == "hard":
        return True if role.use == "read" or root else (False if role.use == "append" else None)
    return True


class Case(NamedTuple):
    row: Row
    kind: Kind
    role: Role
    expected: bool
    index: int


def cases_of(roles):
    """Every case of the table for these files, with its outcome."""
    found = []
    for row in ROWS:
        for role in roles:
            if row.elsewhere_only and role.beside != "elsewhere":
                continue
            for kind in KINDS:
                if kind.files == "outputs" and role.use == "read":
                    continue
                if kind.files == "paths" and not role.takes_path:
                    continue
                if role.kinds and kind.target not in role.kinds:
                    continue
                if role.stdin and row.runner != row.acting:
                    continue
                outcome = expected(row, kind, role)
                if outcome is not None:
                    found.append(Case(row, kind, role, outcome, len(found)))
    return found


def group_of(uid):
    return 0 if uid == 0 else BOARD_GROUP if uid == NOBODY else GROUP


def lay(path, data, uid, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chown(path, uid, group_of(uid))
    os.chmod(path, mode)


def make_directory(path, uid, gid, mode):
    os.mkdir(path)
    os.chown(path, uid, gid)
    os.chmod(path, mode)


def symlink(target, path, uid):
    os.symlink(target, path)
    os.lchown(path, uid, group_of(uid))


def snapshot(root):
    """Every entry below root, as lstat and the bytes show it."""
    seen = {}
    for top, directories, files in os.walk(root):
        for name in directories + files:
            path = os.path.join(top, name)
            status = os.lstat(path)
            key = os.path.relpath(path, root)
            owner = (status.st_uid, status.st_gid, stat.S_IMODE(status.st_mode))
            if stat.S_ISREG(status.st_mode):
                with open(path, "rb") as f:
                    seen[key] = ("file", owner, status.st_nlink, f.read())
            elif stat.S_ISLNK(status.st_mode):
                seen[key] = ("link", owner, os.readlink(path))
            else:
                seen[key] = (stat.S_IFMT(status.st_mode), owner)
    return seen


class Layout:
    """The directories of one case, below its own folder: root's files
    outside, the acting user's home, a directory everyone may write (for
    the second link of a chain), the table's directory, and a game
    elsewhere."""

    def __init__(self, top, row, index, twin=False):
        self.base = os.path.join(top, "case%d" % index)
        self.outside = os.path.join(self.base, "outside")
        self.home = os.path.join(self.base, "home")
        self.pool = os.path.join(self.base, "pool")
        self.dir = os.path.join(self.base, "shared")
        self.game = os.path.join(self.base, "game")
        self.row = row
        make_directory(self.base, 0, 0, 0o755)
        make_directory(self.outside, 0, 0, 0o755)
        make_directory(self.home, row.acting, group_of(row.acting), 0o755)
        make_directory(self.pool, 0, 0, 0o777)
        if twin:
            # The same directory that nobody but its owner can write.
            owner = row.owner if row.owner in (row.acting, 0) else row.acting
            make_directory(self.dir, owner, row.group, 0o755)
        else:
            make_directory(self.dir, row.owner, row.group, row.mode)
        make_directory(self.game, row.acting, group_of(row.acting), 0o755)

    def lay_beside(self, role):
        acting = self.row.acting
        if role.beside in ("game", "elsewhere"):
            where = self.dir if role.beside == "game" else self.game
            for name, data in (("twdata.dat", twdata(players(10))),
                               ("MSGS.DAT", database(MESSAGES)),
                               ("twsmf.dat", post(b"an old post", 5, 1) * 2)):
                if role.beside == "elsewhere" and name == "MSGS.DAT":
                    continue
                if role.beside == "game" and name == role.name:
                    continue
                lay(os.path.join(where, name), data, acting)
        elif role.beside == "database":
            lay(os.path.join(self.dir, "MSGS.DAT"), database(MESSAGES), acting)
        elif role.beside == "text":
            lay(os.path.join(self.home, "new.txt"), NEW_TEXT, acting)

    def plant(self, kind, role):
        """Plants the kind for the role; gives the name to give the program
        and the entries (relative to the base) a run that uses it writes."""
        row, name = self.row, role.name
        acting, other = row.acting, row.other
        owners = {"other": other, "actor": acting, "root": 0}
        at = os.path.join(self.dir, name)
        home_file = os.path.join(self.home, name)
        lay(home_file, role.content(LABELS["actor"]), acting)
        roots = {target: os.path.join(self.outside, name + "." + target)
                 for target in ("root", "secret", "hard")}
        lay(roots["root"], role.content(LABELS["root"]), 0)
        lay(roots["secret"], role.content(SECRET), 0, 0o600)
        lay(roots["hard"], role.content(LABELS["hard"]), 0)
        # The file a run that uses the name writes (fifo and kernel: none).
        written = {"own": at, "other_own": at, "none": at, "hard": at, "actor": home_file,
                   "home": home_file, "chain": home_file, "root": roots["root"],
                   "secret": roots["secret"]}.get(kind.target)
        given = name
        if kind.target == "own":
            lay(at, role.content(LABELS["own"]), acting)
        elif kind.target == "other_own":
            lay(at, role.content(LABELS["other_own"]), other, 0o666)
        elif kind.target == "hard":
            os.link(roots["hard"], at)
        elif kind.target == "fifo":
            os.mkfifo(at)
            os.chown(at, other, group_of(other))
        elif kind.target == "kernel":
            symlink(KERNEL_FILE, at, other)
        elif kind.target == "chain":
            symlink(home_file, os.path.join(self.pool, name), other)
            symlink(os.path.join(self.pool, name), at, acting)
        elif kind.target == "home":
            symlink(self.home, os.path.join(self.dir, "SUB"), owners[kind.made_by])
            given = "SUB/" + name
        elif kind.target in ("root", "secret", "actor"):
            symlink(written, at, owners[kind.made_by])
        changed = set()
        if role.program == "check":
            pass  # check writes nothing, whatever it finds
        elif role.use != "read" and written:
            changed.add(written)
            if kind.target == "hard":
                changed.add(roots["hard"])
        elif role.program == "oskiver":
            changed.add(os.path.join(self.game if role.beside == "elsewhere" else self.dir,
                                     "twsmf.dat"))
        elif role.args(name, self)[0] == "build":
            changed.add(os.path.join(self.dir, "NEW.DAT"))
        return given, written, {os.path.relpath(path, self.base) for path in changed}


class Outcome(NamedTuple):
    """What one case's run did: its command line, the name given for the
    planted one, the file a run that used it writes, the entries it may
    change, the layout before and after, and what the run ended with."""
    args: tuple
    given: str
    written: Optional[str]
    changed: set
    before: dict
    after: dict
    returncode: Optional[int]  # None: the run was still running after BLOCKED_AFTER
    stdout: bytes
    stderr: bytes


class SharedDirectories(GameTest):
    """The table's cases, run in parallel, each in its own layout; one
    subtest a directory and a file, naming every planted name whose case
    went otherwise than the rule says."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if os.path.exists(PROTECTED_SYMLINKS):
            with open(PROTECTED_SYMLINKS) as f:
                value = f.read().strip()
            print("\nfs.protected_symlinks = %s on this machine (the kernel's own refusal of "
                  "links in sticky directories; the outcomes here are the programs' rule "
                  "whatever it is)" % value, file=sys.stderr)

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "POSIX owners and modes: the Windows host judges a "
                          "directory by its access list")
        if os.geteuid() != 0:
            self.skip_forbidden("the table's directories and files belong to several users, "
                                "which only root can lay down; these tests run as user %d"
                                % os.geteuid())
        if BOARD_GROUP is None:
            self.skip_forbidden("user %d, the board's user here, has no entry in /etc/passwd"
                                % NOBODY)
        # Fails without setpriv, skips where the machine forbids the switch;
        # the runs here pick the binary each user can reach themselves.
        self.as_nobody()
        self.other_user = False
        self.binaries = {(program, runner): reachable_copy(path) if runner else
                         os.path.abspath(path)
                         for program, path in (("oskiver", BINARY), ("db", DB_BINARY))
                         for runner in (0, NOBODY)}

    def prefix(self, runner):
        if runner == 0:
            return ()
        return (shutil.which("setpriv"), "--reuid=%d" % runner, "--regid=%d" % BOARD_GROUP,
                "--clear-groups")

    def start(self, case, layout=None):
        """Lays down the case (in `layout`, or a new one), runs it and looks
        again: its Outcome."""
        row, kind, role = case.row, case.kind, case.role
        layout = layout or Layout(self.dir, row, case.index)
        layout.lay_beside(role)
        given, written, changed = layout.plant(kind, role)
        before = snapshot(layout.base)
        binary = self.binaries[("oskiver" if role.program == "oskiver" else "db", row.runner)]
        args = role.args(given, layout)
        cwd = layout.game if role.beside == "elsewhere" else layout.dir
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
                       "LANG": "C"}
        started = command(binary, *args)
        if role.stdin:
            # The pipe made by the user who runs the program, as its shell
            # would make it.
            started = ["sh", "-c", 'printf "%s" "$0" | exec "$@"', role.stdin.decode(), *started]
        try:
            run = subprocess.run([*self.prefix(row.runner), *started], cwd=cwd,
                                 env=environment, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 timeout=BLOCKED_AFTER, start_new_session=True)
            returncode, stdout, stderr = run.returncode, run.stdout, run.stderr
        except subprocess.TimeoutExpired as expired:
            returncode, stdout, stderr = None, expired.stdout or b"", expired.stderr or b""
        return Outcome(args, given, written, changed, before, snapshot(layout.base), returncode,
                       stdout, stderr)

    def run_table(self, roles):
        cases = cases_of(roles)
        workers = max(8, 2 * len(os.sched_getaffinity(0)))
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            outcomes = list(pool.map(self.start, cases))
        wrong = 0
        for row in ROWS:
            for role in roles:
                mine = [(case, outcome) for case, outcome in zip(cases, outcomes)
                        if case.row == row and case.role == role]
                if not mine:
                    continue
                with self.subTest(directory=row.words, file=role.words):
                    failures = []
                    for case, outcome in mine:
                        problems = self.judge(case, outcome)
                        wrong += bool(problems)
                        failures += ["%s (%s): %s" % (case.kind.words, "used" if case.expected is True
                                                      else "refused", problem)
                                     for problem in problems]
                    if failures:
                        self.fail("\n" + "\n".join(failures))
        print("\n%d cases, %d of them refused by the rule or the acting user's rights; %d "
              "went otherwise" % (len(cases), sum(case.expected is not True for case in cases), wrong),
              file=sys.stderr)

    def judge(self, case, outcome):
        """What went otherwise than the case says: a list of texts."""
        role = case.role
        rc, stdout, stderr = outcome.returncode, outcome.stdout, outcome.stderr
        shown = "exit %s, stdout %r, stderr %r" % (rc, stdout[-160:], stderr[-200:])
        if rc is None:
            return ["still running after %d s: blocked on the FIFO" % BLOCKED_AFTER]
        problems = []
        if SECRET in stdout or SECRET in stderr:
            problems.append("the secret was shown")
        for key, entry in outcome.after.items():
            if entry[0] == "file" and SECRET in entry[-1] and not key.endswith(".secret"):
                problems.append("the secret reached " + key)
        changed = {key for key in outcome.before.keys() | outcome.after.keys()
                   if outcome.before.get(key) != outcome.after.get(key)}
        allowed = outcome.changed if case.expected is True else set()
        if changed - allowed:
            problems.append("changed %s" % ", ".join(sorted(changed - allowed)))

        if case.expected == ROOT_REFUSED:
            return problems + self.judge_root_refusal(case, outcome, shown)
        if role.program == "oskiver":
            if case.expected:
                if rc != 0 or not stdout.endswith(b"Done!\r\n"):
                    problems.append("not posted: " + shown)
                else:
                    problems += self.judge_post(case, outcome)
            elif rc != 75 or not re.search(ACCESS_ERROR, stdout.decode("latin-1")):
                problems.append('not refused with 75 "Path/File access error": ' + shown)
        elif role.program == "db":
            if case.expected:
                if rc != 0:
                    problems.append("failed: " + shown)
                else:
                    problems += self.judge_db(case, outcome)
            else:
                # The name given, or the refused entry on the way to it: the
                # linked directory, or the second link of a chain.
                names = {outcome.given.lower(), role.name.lower()}
                if outcome.given.startswith("SUB/"):
                    names.add("sub")
                if rc != 1 or stdout != b"" or not any(n in stderr.decode("utf-8", "replace")
                                                       .lower() for n in names):
                    problems.append("not refused with exit 1 naming %s on stderr alone: %s"
                                    % (outcome.given, shown))
        else:
            lines = stdout.decode("utf-8", "replace").splitlines()
            named = [line for line in lines if line.startswith("problem:")
                     and role.name.lower() in line.lower()]
            if case.expected and (rc != 0 or named):
                problems.append("a problem found: " + shown)
            elif not case.expected and (rc != 1 or not named):
                problems.append("no problem: line naming %s: %s" % (role.name, shown))
        return problems

    def judge_root_refusal(self, case, outcome, shown):
        """Root's refusal of a directory whose entries others can rename:
        oskiver with 70 before it opens a file, oskiver-db with 1, check
        with a problem; each names the ways out."""
        role, rc = case.role, outcome.returncode
        stdout, stderr = outcome.stdout.decode("latin-1"), outcome.stderr.decode("latin-1")
        if role.program == "oskiver":
            if rc != 70 or not re.search(report_line("Permission denied"), stdout) \
                    or "root does not run there" not in stderr or "chmod +t" not in stderr:
                return ['not refused with 70 "Permission denied" and the ways out: ' + shown]
        elif role.program == "db":
            if rc != 1 or stdout or "root does not write" not in stderr \
                    or "chmod +t" not in stderr:
                return ["not refused with exit 1 and the ways out: " + shown]
        elif rc != 1 or not any(line.startswith("problem:") and "chmod +t" in line
                                for line in stdout.splitlines()):
            return ["no problem: line with the ways out: " + shown]
        return []

    def judge_post(self, case, outcome):
        """The post a run that used the planted name wrote."""
        role = case.role
        target = min(outcome.changed)
        old = outcome.before.get(target, ("file", None, 1, b""))[-1]
        new = outcome.after.get(target, ("file", None, 1, b""))[-1]
        if len(new) != len(old) + RECORD or not new.startswith(old):
            return ["%s: not one record more, as it was" % target]
        if role.name == "MSGS.DAT":
            label = LABELS[case.kind.target]
            if not new[-RECORD + 1:].startswith(label):
                return ["posted %r, not a message of the planted database" % new[-RECORD:][:60]]
        return []

    def judge_db(self, case, outcome):
        """What a command that used the planted name wrote or showed."""
        command_name = outcome.args[0]
        if command_name in ("list", "players", "posts"):
            label = LABELS[case.kind.target]
            if label not in outcome.stdout:
                return ["showed not the planted file: %r" % outcome.stdout[:120]]
            warned = b"oskiver-db: warning: " in outcome.stderr and b"chmod +t" in outcome.stderr
            if case.row.root_among_renamers and not warned:
                return ["no warning that others can rename the entries: %r" % outcome.stderr]
            return []
        target = min(outcome.changed)
        made = outcome.after.get(target, ("missing",))
        if command_name == "build" and case.role.name == "msgs.txt":
            label = LABELS[case.kind.target]
            wanted = database([b"%s, line %d" % (label, k) for k in range(1, 4)])
        elif command_name == "build":
            wanted = database([NEW_TEXT.strip()])
        else:
            wanted = b"".join(m + b"\n" for m in MESSAGES)
        if made[0] != "file" or made[-1] != wanted:
            return ["%s does not hold what was written: %r" % (target, made[-1:])]
        return []

    def test_oskiver_in_directories_others_can_write(self):
        self.run_table(OSKIVER_ROLES)

    def test_oskiver_db_in_directories_others_can_write(self):
        self.run_table(DB_ROLES)

    def test_check_names_what_a_run_refuses(self):
        self.run_table(CHECK_ROLES)

    def test_check_notes_a_directory_others_can_write(self):
        # A good game of the acting user's own files: in a directory others
        # can write, check has a note that the same game in a directory its
        # owner alone can write does not give.  The note's words are check's
        # own; it is told apart by being there.
        own = next(kind for kind in KINDS if kind.target == "own")
        rows = [row for row in ROWS if row.others_write]
        seen = {}
        for index, (row, twin) in enumerate((row, twin) for row in rows
                                            for twin in (False, True)):
            role = CHECK_ELSEWHERE if row.elsewhere_only else CHECK_DATABASE
            layout = Layout(self.dir, row, index, twin)
            outcome = self.start(Case(row, own, role, True, index), layout)
            # The layouts' own folders aside, which differ from case to case.
            seen[row, twin] = (outcome.returncode, [
                re.sub(re.escape(layout.base), "<case>", line, flags=re.I)
                for line in outcome.stdout.decode("utf-8", "replace").splitlines()])
        for row in rows:
            with self.subTest(directory=row.words):
                (code, lines), (alone_code, alone) = seen[row, False], seen[row, True]
                self.assertEqual(alone_code, 0, alone)
                problems = [line for line in lines if line.startswith("problem:")]
                if row.root_among_renamers and not row.elsewhere_only:
                    # Root's runs are refused there: the one problem, with
                    # the ways out.
                    self.assertEqual(code, 1, lines)
                    self.assertEqual(len(problems), 1, lines)
                    self.assertIn("chmod +t", problems[0])
                    continue
                self.assertEqual(code, 0, lines)
                self.assertEqual(problems, [])
                notes = [line for line in lines if line.startswith("note:") and line not in alone]
                self.assertTrue(notes, "no note that others can write the directory:\n"
                                + "\n".join(lines))



class Attack(NamedTuple):
    """What a member of the directory's group does to root's entries before
    root's run: renames (from, to) as that user, and a hard link root lays
    for it (as the member can where fs.protected_hardlinks is 0)."""
    words: str
    renames: tuple
    hard_link: Optional[tuple] = None
    # The run's database, and what is renamed back after it.
    database: str = "OTHER.DAT"
    back: tuple = ()


ATTACKS = [
    Attack("root's link to the root-only library renamed to twsmf.dat",
           (("MSGS.DAT", "twsmf.dat"),)),
    Attack("a root-only 0600 file renamed to MSGS.DAT", (("secret.key", "MSGS.DAT"),),
           database="MSGS.DAT"),
    Attack("root's door.cfg renamed to twsmf.dat, and back after the run",
           (("door.cfg", "twsmf.dat"),), back=(("twsmf.dat", "door.cfg"),)),
    Attack("a hard link of root's link to the library as twsmf.dat", (),
           hard_link=("MSGS.DAT", "twsmf.dat")),
    Attack("a hard link of root's link to the library as LINKED.DAT", (),
           hard_link=("MSGS.DAT", "LINKED.DAT"), database="LINKED.DAT"),
]

# The directories root's game lies in, of root's own: (words, group, mode).
ROOT_DIRECTORIES = [
    ("root:GROUP 2775", GROUP, 0o2775),
    ("root's 0777", 0, 0o777),
    ("root's 1777", 0, 0o1777),
    ("root:GROUP 3775", GROUP, 0o3775),
]
LIBRARY = database([b"the root-only library, message %d" % k for k in range(1, 6)])
DOOR_CONFIG = b"the door's configuration, root's own\n"


class RootAmongRenamers(GameTest):
    """Root's own game, its entries renamed by a member of the directory's
    group (or by anyone, in 0777) into the names a run writes and reads,
    and root's runs after it: where the directory is not sticky, root's run
    and oskiver-db's writing commands refuse the directory before they open
    a file, the reading ones read only what the member may read; where it
    is sticky the member cannot rename root's entries, and a hard link of
    a link is never followed.  Nothing root's run touches is anything but
    root's own twsmf.dat."""

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "POSIX owners and modes: the Windows host judges a "
                          "directory by its access list")
        if os.geteuid() != 0:
            self.skip_forbidden("the member's renames need a second user, which only root "
                                "can be; these tests run as user %d" % os.geteuid())
        if BOARD_GROUP is None:
            self.skip_forbidden("user %d has no entry in /etc/passwd" % NOBODY)
        self.as_nobody()
        self.member = (shutil.which("setpriv"), "--reuid=%d" % NOBODY,
                       "--regid=%d" % BOARD_GROUP, "--groups=%d" % GROUP)

    def lay(self, group, mode):
        base = tempfile.mkdtemp(dir=self.dir)
        os.chmod(base, 0o755)
        library = os.path.join(base, "lib")
        make_directory(library, 0, 0, 0o755)
        lay(os.path.join(library, "ALL.DAT"), LIBRARY, 0, 0o600)
        game = os.path.join(base, "game")
        make_directory(game, 0, group, mode)
        for name, data, file_mode in (("twdata.dat", twdata(players(10)), 0o644),
                                      ("OTHER.DAT", database(MESSAGES), 0o644),
                                      ("twsmf.dat", post(b"an old post", 5, 1) * 2, 0o644),
                                      ("door.cfg", DOOR_CONFIG, 0o644),
                                      ("secret.key", SECRET.ljust(320, b"."), 0o600)):
            lay(os.path.join(game, name), data, 0, file_mode)
        # The layout a README advises: a link of root's own to the library.
        symlink(os.path.join(library, "ALL.DAT"), os.path.join(game, "MSGS.DAT"), 0)
        return base, game

    def as_member(self, game, step):
        source, target = step
        return subprocess.run([*self.member, "mv", "-f", "-T", source, target], cwd=game,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT).returncode == 0

    def run_root(self, game, *args):
        return subprocess.run(command(*args), cwd=game, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
                                   "LANG": "C"})

    def test_no_rename_reaches_a_file_root_should_not_touch(self):
        for words, group, mode in ROOT_DIRECTORIES:
            sticky = bool(mode & 0o1000)
            for attack in ATTACKS:
                with self.subTest(directory=words, attack=attack.words):
                    base, game = self.lay(group, mode)
                    renamed = [self.as_member(game, step) for step in attack.renames]
                    if attack.hard_link:
                        source, target = (os.path.join(game, name) for name in attack.hard_link)
                        if os.path.lexists(target):
                            os.unlink(target)
                        os.link(source, target, follow_symlinks=False)
                    # In a sticky directory no member renames root's entries.
                    self.assertEqual(renamed, [not sticky] * len(renamed))
                    before = snapshot(base)
                    runs = [self.run_root(game, BINARY, "F:-4", "I:" + attack.database),
                            self.run_root(game, DB_BINARY, "post", "--message", "1", "--to",
                                          "2", "--from", "3", "I:" + attack.database),
                            self.run_root(game, DB_BINARY, "list", attack.database),
                            self.run_root(game, DB_BINARY, "lock", "--seconds", "1"),
                            self.run_root(game, DB_BINARY, "export", "OTHER.DAT", "out.txt")]
                    after = snapshot(base)
                    for step in attack.back:
                        self.as_member(game, step)
                    back = snapshot(base)
                    shown = b"".join(run.stdout + run.stderr for run in runs)
                    self.assertNotIn(SECRET, shown)
                    if not sticky:
                        # Root's own library is no business of the member's.
                        self.assertNotIn(b"root-only library", shown)
                    changed = {key for key in before.keys() | after.keys()
                               if before.get(key) != after.get(key)}
                    self.assertEqual(back[os.path.join("lib", "ALL.DAT")][-1], LIBRARY)
                    # Renamed back, door.cfg is in its place: as it was.
                    self.assertEqual(back["game/door.cfg"][-1], DOOR_CONFIG)
                    # The text export makes is root's own new file where
                    # root may write; anything else changed is twsmf.dat.
                    changed.discard("game/out.txt")
                    for key in changed:
                        self.assertEqual(key, "game/twsmf.dat", (changed, shown))
                        self.assertNotIn(SECRET, after[key][-1])
                    oskiver, posted, listed, locked, exported = runs
                    if not sticky:
                        for refused in (locked, exported):
                            self.assertEqual(refused.returncode, 1, shown)
                            self.assertIn(b"root does not write", refused.stderr)
                        self.assertNotIn("game/out.txt", after)
                        self.assertEqual(oskiver.returncode, 70, shown)
                        self.assertIn(b"root does not run there", oskiver.stderr)
                        self.assertRegex(oskiver.stdout.decode("latin-1"),
                                         report_line("Permission denied"))
                        self.assertEqual(posted.returncode, 1, shown)
                        self.assertIn(b"chmod +t", posted.stderr)
                        self.assertEqual(changed, set(), shown)
                    elif attack.hard_link and attack.database != "LINKED.DAT":
                        # twsmf.dat is the linked link: never followed.
                        self.assertNotEqual(oskiver.returncode, 0, shown)
                        self.assertEqual(posted.returncode, 1, shown)
                        self.assertEqual(changed, set(), shown)
                    elif attack.database == "LINKED.DAT":
                        self.assertNotEqual(oskiver.returncode, 0, shown)
                        self.assertEqual(listed.returncode, 1, shown)
                        self.assertIn(b"hard links", listed.stderr)
                    else:
                        # Nothing renamed: root's own game posts.
                        self.assertEqual(oskiver.returncode, 0, shown)
                        self.assertEqual(posted.returncode, 0, shown)
                        self.assertEqual(locked.returncode, 0, shown)
                        self.assertEqual(exported.returncode, 0, shown)


class DirectoryOwnersFile(GameTest):
    """The board's user runs in root's directory everyone may write: root's
    twsmf.dat is written when everyone may write it anyway (0666), or, in a
    sticky directory, as the directory owner's file; otherwise it is read
    and the run ends with 75 at the write, as for a read-only twsmf.dat, and
    check says so before."""

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "POSIX owners and modes: the Windows host judges a "
                          "directory by its access list")
        if os.geteuid() != 0:
            self.skip_forbidden("root's files in a directory run by another user need root "
                                "to lay them; these tests run as user %d" % os.geteuid())
        if BOARD_GROUP is None:
            self.skip_forbidden("user %d has no entry in /etc/passwd" % NOBODY)
        self.as_nobody()
        self.runner = (shutil.which("setpriv"), "--reuid=%d" % NOBODY,
                       "--regid=%d" % BOARD_GROUP, "--groups=%d" % GROUP)
        self.binaries = {"oskiver": reachable_copy(BINARY), "db": reachable_copy(DB_BINARY)}

    def test_the_directory_owners_file_is_written_where_nobody_gains_by_it(self):
        # (directory mode, twsmf.dat's group and mode, posts)
        cases = [(0o777, 0, 0o666, True), (0o1777, 0, 0o666, True),
                 (0o777, GROUP, 0o660, False), (0o1777, GROUP, 0o660, True),
                 (0o2775, GROUP, 0o660, True)]
        for mode, group, file_mode, posts in cases:
            with self.subTest(directory=oct(mode), twsmf=oct(file_mode)):
                game = tempfile.mkdtemp(dir=self.dir)
                os.chown(game, 0, GROUP if mode & 0o020 and not mode & 0o002 else 0)
                os.chmod(game, mode)
                lay(os.path.join(game, "twdata.dat"), twdata(players(10)), 0)
                lay(os.path.join(game, "MSGS.DAT"), database(MESSAGES), 0)
                old = post(b"an old post", 5, 1) * 2
                lay(os.path.join(game, "twsmf.dat"), old, 0, file_mode)
                os.chown(os.path.join(game, "twsmf.dat"), 0, group)
                env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC",
                       "LANG": "C"}
                check = subprocess.run([*self.runner, *command(self.binaries["db"], "check",
                                                               "--database", "MSGS.DAT")],
                                       cwd=game, env=env, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
                run = subprocess.run([*self.runner, *command(self.binaries["oskiver"], "F:-4",
                                                             "I:MSGS.DAT")],
                                     cwd=game, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                with open(os.path.join(game, "twsmf.dat"), "rb") as f:
                    now = f.read()
                shown = "exit %d: %r %r" % (run.returncode, run.stdout[-200:], run.stderr)
                if posts:
                    self.assertEqual(run.returncode, 0, shown)
                    self.assertEqual(len(now), len(old) + RECORD)
                    self.assertEqual(check.returncode, 0, check.stdout.decode())
                else:
                    self.assertEqual(run.returncode, 75, shown)
                    # Read, as a read-only twsmf.dat is: the write fails.
                    self.assertRegex(run.stdout.decode("latin-1"),
                                     re.escape("Opening Twsmf.dat to stick in Message...\r\n")
                                     + r"(.|\s)*" + ACCESS_ERROR)
                    self.assertEqual(now, old)
                    self.assertEqual(check.returncode, 1, check.stdout.decode())


if __name__ == "__main__":
    unittest.main()

"""A game directory shared by several machines, on a real shared file
system: a one-brick GlusterFS volume served from this machine and mounted
twice, two clients as two machines would be, and beside it two bindfs mounts
of one directory, a file system that keeps its locks per mount.

Through the two clients: the locks of one are held against the other; runs
started at once through both, each posting as its own sender, lose no post
and tear no record, at the volume's defaults (four storms, one while another
program takes the lock half of the time) and with its metadata cache off; a
short append through one client is cut back to where that run's bytes
began, and every record the other client wrote stays; oskiver-db post
through one client names the number its record has behind the other's; oskiver-db check through one client sees oskiver-db lock's lock taken
through the other, and a run there waits for it and gives up.  Through the
bindfs mounts the same lock goes unseen, and a run posts at once: what the
tests through GlusterFS show cannot hold there, and they would see it.

Everything runs in namespaces of its own (mounts, network, processes): the
state, logs and sockets of GlusterFS's daemons, the brick, the mounts and the
game directories are on tmpfs disks seen only there, the daemons listen on
an address of a private network, and when the program ends, however it ends,
the kernel ends every process it started and drops every mount.  It needs
root, /dev/fuse and the tools of `tools/install-deps.sh shared`; without
them it fails, naming what is missing.

    python3 test_several_machines.py                      the tests
    python3 test_several_machines.py --table [--rounds N] the counts of
        runs, exits, records, lost and torn records of N rounds (default 1)
        for each setting of the volume and its mounts, with and without a
        lock holder, printed as a table

The programs are taken from OSKIVER and OSKIVER_DB (see harness.py)."""
import argparse
import collections
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

from harness import BINARY, DB_BINARY, RECORD, database, parse_record, players, twdata

# Set in the environment of the program once it runs in its own namespaces.
INSIDE = "OSKIVER_SHARED_NAMESPACES"
VOLUME = "oskiver"
SERVER = "10.77.0.1"
# Under the private /run: the brick, the mount points, the runs' outputs.
SCRATCH = "/run/oskiver-shared"
PLAYER_COUNT = 10
MESSAGES = [b"Message number %d" % k for k in range(1, 26)]
RUNS_PER_MOUNT = 200
# The wait for a daemon or a mount to come up, and for a round of runs.
SETUP_SECONDS = 60
ROUND_SECONDS = 300
TOOLS = {"unshare": "util-linux", "prlimit": "util-linux", "mount": "mount", "umount": "mount", "ip": "iproute2",
         "glusterd": "glusterfs-server", "gluster": "glusterfs-server",
         "glusterfs": "glusterfs-client", "bindfs": "bindfs"}
PACKAGE_DIRECTORIES = ("/var/lib/glusterd", "/var/log/glusterfs")

# Takes a lock of one kind on a file, as another program would: "try" takes
# it without waiting, says "held" or "refused" and keeps it until its input
# ends; "pulse" takes it, waiting, holds it 50 ms of every 100 ms and says
# "held" the first time, until it is ended.  Each taker is a process of its
# own: a process's classic record locks never conflict with each other.
LOCKER = r'''
import fcntl, os, signal, struct, sys, time
kind, path, mode = sys.argv[1:4]
fd = os.open(path, os.O_RDWR)

def record_lock(command, kind_of_lock):
    # struct flock, the whole file: type, whence, start, length, pid.
    fcntl.fcntl(fd, command, struct.pack("@hhqqi", kind_of_lock, os.SEEK_SET, 0, 0, 0).ljust(32, b"\0"))

def take(wait):
    if kind == "ofd":
        record_lock(fcntl.F_OFD_SETLKW if wait else fcntl.F_OFD_SETLK, fcntl.F_WRLCK)
    elif kind == "lockf":
        fcntl.lockf(fd, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
    else:
        fcntl.flock(fd, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))

def give():
    if kind == "ofd":
        record_lock(fcntl.F_OFD_SETLK, fcntl.F_UNLCK)
    elif kind == "lockf":
        fcntl.lockf(fd, fcntl.LOCK_UN)
    else:
        fcntl.flock(fd, fcntl.LOCK_UN)

if mode == "try":
    try:
        take(False)
    except OSError as error:
        print("refused", error.errno, flush=True)
        sys.exit(0)
    print("held", flush=True)
    sys.stdin.read()
else:
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    said = False
    while True:
        take(True)
        if not said:
            print("held", flush=True)
            said = True
        time.sleep(0.05)
        give()
        time.sleep(0.05)
'''


class SetupError(Exception):
    """A step of setting the file systems up or taking them down that failed."""


def run(*argv, timeout=SETUP_SECONDS):
    """Runs a command to its end; its output, or a SetupError naming it."""
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=timeout)
    if done.returncode != 0:
        raise SetupError("%s: exit %d: %s" % (" ".join(argv), done.returncode,
                                              done.stdout.decode(errors="replace").strip()))
    return done.stdout.decode(errors="replace")


def gluster(*words):
    return run("gluster", "--mode=script", *words)


def stop_process(process):
    """Ends a process it started, by its pid: SIGTERM, then SIGKILL."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def end_pid(pid):
    """Ends a process of this namespace that is not a child of Popen (the
    brick, which glusterd starts detached, and so a child of this program,
    the namespace's first process), and reaps it."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                return
        except ChildProcessError:
            if not os.path.exists("/proc/%d" % pid):
                return
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)


def wait_for_hooks():
    """Waits until no hook script of glusterd's runs: glusterd starts them
    after a volume's change and does not wait for them (the one after a
    volume's deletion runs on when glusterd has ended)."""
    def running():
        for pid in os.listdir("/proc"):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if b"/var/lib/glusterd/hooks/" in f.read():
                        return True
            except OSError:
                pass  # not a process, or gone meanwhile
        return False
    wait_for("glusterd's hook scripts to end", lambda: not running())


def wait_for(what, ready, process=None, log=None):
    """Waits until ready() holds; a SetupError when it does not within
    SETUP_SECONDS or when process ends first."""
    deadline = time.monotonic() + SETUP_SECONDS
    while not ready():
        if process is not None and process.poll() is not None:
            raise SetupError("%s: the process ended with %d%s" % (what, process.returncode,
                                                                   tail(log)))
        if time.monotonic() > deadline:
            raise SetupError("%s: not ready after %d s%s" % (what, SETUP_SECONDS, tail(log)))
        time.sleep(0.1)


def tail(path, lines=15):
    if not path or not os.path.exists(path):
        return ""
    with open(path, errors="replace") as f:
        return "\n--- the end of %s:\n%s" % (path, "".join(f.readlines()[-lines:]))


def md_cache_on(mount):
    """Whether the GlusterFS client of mount has its metadata cache: an
    entry of type performance/md-cache in the client's active graph, which
    the client shows under the mount's hidden .meta directory."""
    for kind in glob.glob(os.path.join(mount, ".meta", "graphs", "active", "*", "type")):
        try:
            with open(kind) as f:
                if f.read().strip() == "performance/md-cache":
                    return True
        except OSError:
            # The client is putting a new graph in the old one's place: its
            # entries go while they are read.  Neither yet: ask again.
            return None
    return False


class Mounts:
    """Two mounts of one directory, two machines' views of a shared game
    directory, and where the server keeps the files (the brick, or the
    directory bindfs shows), which the counts are read from: a client may
    see its own stale size of a file."""

    def __init__(self, label, first, second, truth):
        self.label, self.paths, self.truth = label, (first, second), truth


class World:
    """The private file systems, network and daemons, and their taking down:
    each step set up leaves its undoing, done in reverse order whatever
    happened."""

    def __init__(self):
        self.undo = []
        self.brick_pid = None
        self.game_count = 0

    def later(self, what, step):
        self.undo.append((what, step))

    def close(self):
        """Takes down everything set up; the list of steps that failed."""
        failed = []
        while self.undo:
            what, step = self.undo.pop()
            try:
                step()
            except Exception as error:  # every step is tried, whatever failed before
                failed.append("%s: %s" % (what, error))
        return failed

    def tmpfs(self, path):
        run("mount", "-t", "tmpfs", "-o", "mode=0755", "oskiver-shared", path)
        self.unmount_later(path)

    def start(self, what, argv, log):
        with open(log, "ab") as output:
            process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=output,
                                       stderr=subprocess.STDOUT, start_new_session=True)
        self.later("end " + what, lambda: stop_process(process))
        return process

    def mount_point(self, name):
        path = os.path.join(SCRATCH, name)
        os.mkdir(path)
        return path

    def unmount_later(self, path):
        """Unmounts at the end, lazily when the mount is still busy."""
        def unmount():
            if os.path.ismount(path):
                if subprocess.run(["umount", path], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode != 0:
                    run("umount", "-l", path)
        self.later("unmount " + path, unmount)

    def set_up(self, stat_prefetch):
        """The private disks, the network, glusterd and the volume (its
        metadata cache on or off), started."""
        # /run whole: glusterd's socket /run/glusterd.socket, its /run/gluster,
        # and the scratch space.
        self.tmpfs("/run")
        os.makedirs("/run/gluster")
        os.makedirs(SCRATCH)
        # glusterd's state, with the package's groups/ and hooks/ that it needs.
        package = os.path.join(SCRATCH, "glusterd-package")
        for part in ("groups", "hooks"):
            shutil.copytree(os.path.join("/var/lib/glusterd", part), os.path.join(package, part),
                            symlinks=True)
        for directory in PACKAGE_DIRECTORIES:
            self.tmpfs(directory)
        for part in ("groups", "hooks"):
            shutil.copytree(os.path.join(package, part), os.path.join("/var/lib/glusterd", part),
                            symlinks=True)
        # glusterd takes no loopback address for a brick: the server's address
        # is one end of a pair of virtual links, both ends in this namespace.
        run("ip", "link", "set", "lo", "up")
        run("ip", "link", "add", "gl0", "type", "veth", "peer", "name", "gl1")
        run("ip", "address", "add", SERVER + "/24", "dev", "gl0")
        run("ip", "link", "set", "gl0", "up")
        run("ip", "link", "set", "gl1", "up")
        log = "/var/log/glusterfs/oskiver-glusterd.out"
        self.later("wait for glusterd's hook scripts", wait_for_hooks)
        glusterd = self.start("glusterd", ["glusterd", "-N"], log)

        def answers():
            return subprocess.run(["gluster", "--mode=script", "peer", "status"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=SETUP_SECONDS).returncode == 0
        wait_for("glusterd", answers, glusterd, log)
        brick = self.mount_point("brick")
        # A brick on a disk that is not its own needs force.
        gluster("volume", "create", VOLUME, "%s:%s" % (SERVER, brick), "force")
        self.later("delete the volume", lambda: gluster("volume", "delete", VOLUME))
        self.set_stat_prefetch(stat_prefetch)
        gluster("volume", "start", VOLUME)
        self.later("stop the volume", self.stop_volume)
        status = gluster("volume", "status", VOLUME, "--xml")
        found = re.search(r"<node>.*?<pid>(\d+)</pid>", status, re.S)
        if not found:
            raise SetupError("no brick process in the volume's status:\n" + status)
        self.brick_pid = int(found.group(1))
        self.brick = brick

    def stop_volume(self):
        gluster("volume", "stop", VOLUME)
        # glusterd ends the brick; it was this program's child.
        end_pid(self.brick_pid)

    def set_stat_prefetch(self, on):
        gluster("volume", "set", VOLUME, "performance.stat-prefetch", "on" if on else "off")

    def client(self, name, *options):
        """A GlusterFS client: a mount of the volume, a machine of its own."""
        path = self.mount_point(name)
        log = "/var/log/glusterfs/oskiver-%s.out" % name
        process = self.start("client " + name, ["glusterfs", "-N", "--process-name", "fuse",
                                                "--volfile-server=" + SERVER,
                                                "--volfile-id=" + VOLUME, *options, path], log)
        self.unmount_later(path)
        wait_for("the client at " + path, lambda: os.path.ismount(path), process, log)
        return path

    def clients(self, label, *options):
        return Mounts(label, self.client(label + "-a", *options),
                      self.client(label + "-b", *options), self.brick)

    def bindfs_pair(self):
        """Two bindfs mounts of one directory."""
        source = self.mount_point("bindfs-source")
        paths = []
        for name in ("bindfs-a", "bindfs-b"):
            path = self.mount_point(name)
            log = os.path.join(SCRATCH, name + ".out")
            process = self.start(name, ["bindfs", "-f", source, path], log)
            self.unmount_later(path)
            wait_for("bindfs at " + path, lambda: os.path.ismount(path), process, log)
            paths.append(path)
        return Mounts("bindfs", paths[0], paths[1], source)

    def wait_for_graphs(self, mounts, on):
        """Waits until every client of mounts has taken the volume's setting
        of its metadata cache (a client takes a new setting a moment later)."""
        for path in mounts.paths:
            wait_for("the metadata cache %s at %s" % ("on" if on else "off", path),
                     lambda: md_cache_on(path) == on)

    def new_game(self, mounts, label):
        """A new game directory, made through the first mount: ten players,
        25 messages, an empty twsmf.dat; its name."""
        self.game_count += 1
        name = "%s-%d" % (label, self.game_count)
        game = os.path.join(mounts.paths[0], name)
        os.mkdir(game)
        for file, data in (("twdata.dat", twdata(players(PLAYER_COUNT))),
                           ("MSGS.DAT", database(MESSAGES)), ("twsmf.dat", b"")):
            with open(os.path.join(game, file), "wb") as f:
                f.write(data)
        return name


def environment():
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LANG": "C"}


def oskiver(directory, sender, timeout=60):
    return subprocess.run([os.path.abspath(BINARY), "F:%03d" % sender, "I:MSGS.DAT"],
                          cwd=directory, env=environment(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)


def oskiver_db(*args, timeout=60):
    return subprocess.run([os.path.abspath(DB_BINARY), *args], env=environment(),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)


def start_locker(kind, path, mode):
    """A LOCKER process and the first line it says."""
    process = subprocess.Popen([sys.executable, "-c", LOCKER, kind, path, mode],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    return process, process.stdout.readline().decode().strip()


def end_locker(process):
    process.stdin.close()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        stop_process(process)
    process.stdout.close()
    process.stderr.close()


def whole(record):
    """Whether a record is one that a run writes, in every field."""
    fields = parse_record(record)
    return ((fields["text_length"], fields["time_length"], fields["date_length"]) == (160, 11, 8)
            and fields["text"] in {m.ljust(160) for m in MESSAGES}
            and re.fullmatch(rb"\d\d:\d\d:\d\d   ", fields["time"]) is not None
            and re.fullmatch(rb"\d\d-\d\d-\d\d", fields["date"]) is not None
            and 2 <= fields["recipient"] <= PLAYER_COUNT - 1)


Round = collections.namedtuple("Round", "runs exits records lost torn extra failures through")


def post_round(world, mounts, label, per_mount=RUNS_PER_MOUNT, pulse=False):
    """Runs per_mount runs through each of the two mounts at once in a new
    game directory, each run posting as its own sender (1 and up through the
    first mount, per_mount + 1 and up through the second), and, with pulse, a
    program holding twsmf.dat's lock 50 ms of every 100 ms through the second
    mount meanwhile.  What the records on the server show: the exit codes
    counted, the records, the senders of runs that exited 0 without their
    record (lost), the records that are not whole or the bytes past the last
    whole one (torn), the records of no run that exited 0 or of one twice
    (extra), and the outputs of the runs that failed otherwise than by the
    lock wait."""
    name = world.new_game(mounts, label)
    outputs = os.path.join(SCRATCH, "outputs", name)
    os.makedirs(outputs)
    holder = None
    if pulse:
        holder, said = start_locker("ofd", os.path.join(mounts.paths[1], name, "twsmf.dat"),
                                    "pulse")
        if said != "held":
            stop_process(holder)
            raise SetupError("the lock holder said %r: %s" % (said, holder.stderr.read()))
    # Each run waits at a shell's read of a pipe, until the pipe's writer
    # closes it: then all of them start at once.
    gate, go = os.pipe()
    runs = {}
    try:
        for index in range(per_mount):
            for side in (0, 1):
                sender = side * per_mount + index + 1
                with open(os.path.join(outputs, "%03d" % sender), "wb") as output:
                    runs[sender] = subprocess.Popen(
                        ["sh", "-c", 'read go <&3; exec "$0" "$@"', os.path.abspath(BINARY),
                         "F:%03d" % sender, "I:MSGS.DAT"],
                        cwd=os.path.join(mounts.paths[side], name), env=environment(),
                        stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT,
                        pass_fds=(gate,))
    finally:
        os.close(go)
        os.close(gate)
    deadline = time.monotonic() + ROUND_SECONDS
    exits = {}
    try:
        for sender, process in runs.items():
            try:
                exits[sender] = process.wait(timeout=max(1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                raise SetupError("runs still going after %d s" % ROUND_SECONDS)
    finally:
        for process in runs.values():
            stop_process(process)
        if holder is not None:
            end_locker(holder)
    with open(os.path.join(mounts.truth, name, "twsmf.dat"), "rb") as f:
        data = f.read()
    seen = collections.Counter()
    torn = 1 if len(data) % RECORD else 0
    for at in range(0, len(data) - len(data) % RECORD, RECORD):
        record = data[at:at + RECORD]
        if whole(record):
            seen[parse_record(record)["sender"]] += 1
        else:
            torn += 1
    posted = {sender for sender, code in exits.items() if code == 0}
    lost = sorted(sender for sender in posted if seen[sender] == 0)
    extra = sum(count - (1 if sender in posted else 0) for sender, count in seen.items())
    failures = {}
    for sender, code in exits.items():
        if code not in (0, 70):
            with open(os.path.join(outputs, "%03d" % sender), "rb") as f:
                failures[sender] = (code, f.read()[-300:])
    # The runs that posted through each mount.
    through = (sum(1 for sender in posted if sender <= per_mount),
               sum(1 for sender in posted if sender > per_mount))
    return Round(len(runs), collections.Counter(exits.values()), sum(seen.values()), lost,
                 torn, extra, failures, through)


def summary(outcome):
    """A round's counts in words."""
    exits = ", ".join("%d of exit %d" % (count, code)
                      for code, count in sorted(outcome.exits.items()))
    return ("%d runs (%s), %d records, the posts of %d runs that exited 0 lost (senders %s), "
            "%d records torn, %d records of no run that exited 0"
            % (outcome.runs, exits, outcome.records, len(outcome.lost),
               " ".join(map(str, outcome.lost)) or "none", outcome.torn, outcome.extra))


WORLD = None


def setUpModule():
    global WORLD
    WORLD = World()
    # The volume the tests post through: at its defaults (its metadata cache
    # on), the clients mounted as they come.
    WORLD.set_up(stat_prefetch=True)
    gluster("volume", "reset", VOLUME, "performance.stat-prefetch")
    WORLD.gluster = WORLD.clients("client")
    WORLD.wait_for_graphs(WORLD.gluster, on=True)
    WORLD.bindfs = WORLD.bindfs_pair()


# The storms at the volume's defaults: with a lock holder or not.
DEFAULT_STORMS = (False, False, False, True)


def tearDownModule():
    failed = WORLD.close()
    if failed:
        raise SetupError("taking down failed: " + "; ".join(failed))


class SeveralMachines(unittest.TestCase):

    def assertLockSeen(self, kind, mounts, refused):
        """A lock of kind taken through the first mount, then tried through
        the second: refused while it is held when refused, granted
        otherwise; and granted through the second once it is let go."""
        name = WORLD.new_game(mounts, "lock-" + kind)
        first, second = (os.path.join(path, name, "twsmf.dat") for path in mounts.paths)
        holder, said = start_locker(kind, first, "try")
        try:
            if said != "held":
                self.fail("the lock was not taken: %r %r" % (said, holder.stderr.read()))
            other, answer = start_locker(kind, second, "try")
            end_locker(other)
            if refused:
                self.assertRegex(answer, r"^refused \d+$")
            else:
                self.assertEqual(answer, "held")
        finally:
            end_locker(holder)
        after, answer = start_locker(kind, second, "try")
        end_locker(after)
        self.assertEqual(answer, "held")

    def test_a_lock_taken_through_one_mount_and_tried_through_the_other(self):
        for mounts, refused in ((WORLD.gluster, True), (WORLD.bindfs, False)):
            for kind in ("ofd", "lockf", "flock"):
                with self.subTest(mounts=mounts.label, kind=kind):
                    self.assertLockSeen(kind, mounts, refused)

    def assertStormsLoseNoPost(self, setting, storms):
        for number, pulse in enumerate(storms, 1):
            with self.subTest(setting=setting, storm=number, lock_holder=pulse):
                outcome = post_round(WORLD, WORLD.gluster, "round", pulse=pulse)
                counts = summary(outcome)
                print("\n%s, storm %d, %s lock holder: %s"
                      % (setting, number, "with a" if pulse else "without a", counts),
                      file=sys.stderr)
                self.assertEqual(outcome.failures, {}, counts)
                self.assertEqual(outcome.runs, 2 * RUNS_PER_MOUNT, counts)
                # Runs that waited 5 s for the lock end with 70 and write
                # nothing; how many do depends on the machine's speed and
                # load (here from none to a half of them).  The round must
                # still have posted through both mounts at once, and a fifth
                # of its runs at least, or it shows nothing.
                self.assertTrue(all(outcome.through), counts)
                self.assertGreaterEqual(outcome.exits[0], 2 * RUNS_PER_MOUNT // 5, counts)
                self.assertEqual(outcome.lost, [], "posts lost: " + counts)
                self.assertEqual((outcome.torn, outcome.extra), (0, 0), counts)
                self.assertEqual(outcome.records, outcome.exits[0], counts)

    def test_runs_at_once_through_two_clients_at_the_volume_defaults_lose_no_post(self):
        # The clients' metadata cache answers a run with a length that lags
        # the other client's records: each record still goes at the true end.
        self.assertTrue(all(md_cache_on(path) for path in WORLD.gluster.paths))
        self.assertStormsLoseNoPost("the volume's defaults", DEFAULT_STORMS)

    def test_runs_at_once_through_two_clients_with_the_metadata_cache_off_lose_no_post(self):
        WORLD.set_stat_prefetch(False)
        try:
            WORLD.wait_for_graphs(WORLD.gluster, on=False)
            self.assertStormsLoseNoPost("stat-prefetch off", (False, True))
        finally:
            gluster("volume", "reset", VOLUME, "performance.stat-prefetch")
            WORLD.wait_for_graphs(WORLD.gluster, on=True)

    def test_a_short_append_through_one_client_cuts_back_only_its_own_part(self):
        """Records posted through the first client, the second client having
        looked at the file before the last two of them; then, through the
        second, a run whose file size limit lets the record's write store
        only half a record past the length that client saw: the run ends
        with 61, and the file on the server is the first client's records,
        every one of them, and nothing of the run's.  A cut at the length
        the second client may still hold would take the first client's last
        records with it."""
        name = WORLD.new_game(WORLD.gluster, "short")
        first, second = (os.path.join(path, name) for path in WORLD.gluster.paths)
        truth = os.path.join(WORLD.gluster.truth, name, "twsmf.dat")
        for sender in range(1, 4):
            self.assertEqual(oskiver(first, sender).returncode, 0)
        seen = os.stat(os.path.join(second, "twsmf.dat")).st_size
        for sender in range(4, 6):
            self.assertEqual(oskiver(first, sender).returncode, 0)
        with open(truth, "rb") as f:
            posted = f.read()
        self.assertEqual(len(posted), 5 * RECORD)
        limit = seen + RECORD // 2
        cut = subprocess.run(["prlimit", "--fsize=%d:%d" % (limit, limit),
                              os.path.abspath(BINARY), "F:009", "I:MSGS.DAT"],
                             cwd=second, env=environment(), stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        print("\nthe second client saw %d bytes before the last two records of %d"
              % (seen, len(posted)), file=sys.stderr)
        self.assertEqual(cut.returncode, 61, cut.stdout)
        self.assertRegex(cut.stdout, rb"\r\nDisk full in module OSKV ")
        with open(truth, "rb") as f:
            self.assertEqual(f.read(), posted)
        # And a run through the second client afterwards posts behind them.
        self.assertEqual(oskiver(second, 10).returncode, 0)
        with open(truth, "rb") as f:
            data = f.read()
        self.assertEqual(data[:len(posted)], posted)
        self.assertEqual(len(data), len(posted) + RECORD)
        self.assertEqual(parse_record(data[-RECORD:])["sender"], 10)

    def test_a_post_through_one_client_names_where_its_record_went(self):
        """Records posted through the first client, the second client having
        looked at the file before the last two of them; oskiver-db post
        through the second names the record's number as the file on the
        server has it, behind the first client's records."""
        name = WORLD.new_game(WORLD.gluster, "post")
        first, second = (os.path.join(path, name) for path in WORLD.gluster.paths)
        truth = os.path.join(WORLD.gluster.truth, name, "twsmf.dat")
        for sender in range(1, 4):
            self.assertEqual(oskiver(first, sender).returncode, 0)
        os.stat(os.path.join(second, "twsmf.dat"))
        for sender in range(4, 6):
            self.assertEqual(oskiver(first, sender).returncode, 0)
        posted = subprocess.run([os.path.abspath(DB_BINARY), "post", "--to", "2", "--from", "3",
                                 "An", "announcement"],
                                cwd=second, env=environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(posted.returncode, 0, posted.stderr)
        self.assertRegex(posted.stdout, rb"^post 6 to 2 ")
        with open(truth, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), 6 * RECORD)
        self.assertEqual([parse_record(data[k * RECORD:(k + 1) * RECORD])["sender"]
                          for k in range(6)], [1, 2, 3, 4, 5, 3])
        self.assertTrue(data[5 * RECORD + 1:].startswith(b"An announcement"))

    def test_check_and_a_run_through_one_client_meet_the_lock_of_the_other(self):
        self.assertLockGoneUnseen(WORLD.gluster, seen=True)

    def test_a_file_system_that_keeps_locks_per_mount_lets_the_lock_go_unseen(self):
        self.assertLockGoneUnseen(WORLD.bindfs, seen=False)

    def assertLockGoneUnseen(self, mounts, seen):
        """oskiver-db lock through the first mount; check and a run through
        the second: when the lock is seen there, check says it is held, and
        the run waits, gives up and writes nothing; when not, check says no
        lock is held and the run posts.  Once the lock is ended, a run
        through the second mount posts."""
        name = WORLD.new_game(mounts, "check")
        first, second = (os.path.join(path, name) for path in mounts.paths)
        truth = os.path.join(mounts.truth, name, "twsmf.dat")
        lock = subprocess.Popen([os.path.abspath(DB_BINARY), "lock", "--seconds", "120", first],
                                env=environment(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            if lock.stdout.readline() == b"":
                self.fail("oskiver-db lock said nothing: exit %s, %r"
                          % (lock.wait(), lock.stderr.read()))
            self.assertIsNone(lock.poll())
            check = oskiver_db("check", "--database", "MSGS.DAT", second)
            report = check.stdout.decode()
            # The finding of the lock itself; the notes of the file system
            # quote the words too.
            held = "problem: twsmf.dat: locked right now by another program"
            if seen:
                self.assertIn(held, report)
            else:
                self.assertIn("ok: twsmf.dat: no lock held on it right now", report)
                self.assertNotIn(held, report)
            posted = oskiver(second, 7)
            with open(truth, "rb") as f:
                data = f.read()
            if seen:
                self.assertEqual(posted.returncode, 70, posted.stdout)
                self.assertRegex(posted.stdout, rb"\r\nPermission denied in module OSKV ")
                self.assertEqual(data, b"")
            else:
                self.assertEqual(posted.returncode, 0, posted.stdout)
                self.assertEqual(len(data), RECORD)
                self.assertTrue(whole(data))
            self.assertIsNone(lock.poll(), "the lock ended before it was ended")
        finally:
            lock.send_signal(signal.SIGTERM)
            try:
                lock.wait(timeout=30)
            finally:
                stop_process(lock)
                lock.stdout.close()
                lock.stderr.close()
        # Ended by the signal, as any program is (a shell shows 143).
        self.assertEqual(lock.returncode, -signal.SIGTERM)
        check = oskiver_db("check", "--database", "MSGS.DAT", second)
        self.assertIn("no lock held on it right now", check.stdout.decode())
        before = len(data)
        posted = oskiver(second, 8)
        self.assertEqual(posted.returncode, 0, posted.stdout)
        with open(truth, "rb") as f:
            data = f.read()
        self.assertEqual(len(data), before + RECORD)
        self.assertEqual(parse_record(data[-RECORD:])["sender"], 8)


def active_volfile(mount):
    """The graph a GlusterFS client of mount runs now, as a volume file."""
    with open(os.path.join(mount, ".meta", "graphs", "active", "volfile")) as f:
        return f.read()


# The settings of the table: the volume's options (each other option at its
# default), and whether the clients are mounted with --attribute-timeout=0.
TABLE_SETTINGS = [
    ("volume defaults, default mounts", {}, False),
    ("volume defaults, attribute-timeout=0", {}, True),
    ("md-cache-timeout 0, default mounts", {"performance.md-cache-timeout": "0"}, False),
    ("stat-prefetch off, default mounts", {"performance.stat-prefetch": "off"}, False),
    ("stat-prefetch off, attribute-timeout=0", {"performance.stat-prefetch": "off"}, True),
]
TABLE_OPTIONS = ("performance.stat-prefetch", "performance.md-cache-timeout")


def table(rounds):
    """The counts of each setting, as a table (see the module's text)."""
    world = WORLD
    world.set_up(stat_prefetch=True)
    print("| setting | lock holder | runs | exit 0 | other exits | records | lost | torn | extra |")
    print("|---|---|---|---|---|---|---|---|---|")
    for number, (label, options, zero) in enumerate(TABLE_SETTINGS + [("bindfs", None, None)]):
        if options is None:
            label, mounts = "bindfs, two mounts of one directory", world.bindfs_pair()
        else:
            for option in TABLE_OPTIONS:
                if option in options:
                    gluster("volume", "set", VOLUME, option, options[option])
                else:
                    gluster("volume", "reset", VOLUME, option)
            # Two new clients, which start with the volume's options (a
            # client running already takes an option a moment later).
            mounts = world.clients("setting-%d" % number,
                                   *(["--attribute-timeout=0"] if zero else []))
            cache = options.get("performance.stat-prefetch", "on") == "on"
            for path in mounts.paths:
                graph = active_volfile(path)
                if md_cache_on(path) != cache or any(
                        "option %s %s\n" % (option.split(".")[1], value) not in graph
                        for option, value in options.items() if option != "performance.stat-prefetch"):
                    raise SetupError("the client at %s runs another graph:\n%s" % (path, graph))
        for pulse in (False, True):
            for _ in range(rounds):
                outcome = post_round(world, mounts, "table", pulse=pulse)
                others = ", ".join("%d: %d" % (code, count) for code, count
                                   in sorted(outcome.exits.items()) if code != 0) or "none"
                print("| %s | %s | %d | %d | %s | %d | %d | %d | %d |" % (
                    label, "yes" if pulse else "no", outcome.runs, outcome.exits[0], others,
                    outcome.records, len(outcome.lost), outcome.torn, outcome.extra), flush=True)


def enter_namespaces():
    """Starts this program again in namespaces of its own, or says why it
    cannot; gives the exit code."""
    missing = []
    if os.geteuid() != 0:
        missing.append("root (it mounts, makes a network and starts GlusterFS's daemons)")
    if not os.path.exists("/dev/fuse"):
        missing.append("/dev/fuse (FUSE: GlusterFS's client and bindfs)")
    for tool, package in TOOLS.items():
        if shutil.which(tool) is None:
            missing.append("%s (apt-get install %s)" % (tool, package))
    for directory in PACKAGE_DIRECTORIES:
        if not os.path.isdir(directory):
            missing.append("%s (apt-get install glusterfs-server)" % directory)
    if missing:
        print("test_several_machines: this machine lacks " + "; ".join(missing) +
              "; make test-shared installs the tools (tools/install-deps.sh shared)",
              file=sys.stderr)
        return 1
    # --kill-child: when unshare ends, so does the namespace's first process,
    # and with it every process of the namespace.
    unshare = ["unshare", "--mount", "--net", "--pid", "--fork", "--kill-child", "--mount-proc"]
    probe = subprocess.run(unshare + ["true"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if probe.returncode != 0:
        print("test_several_machines: this machine allows no private namespaces: " +
              probe.stdout.decode(errors="replace").strip(), file=sys.stderr)
        return 1
    inside = subprocess.Popen(unshare + [sys.executable, os.path.abspath(__file__), *sys.argv[1:]],
                              env={**os.environ, INSIDE: "1"})

    def forward(number, frame):
        # unshare ignores SIGTERM while it waits: the program in the
        # namespaces gets it, and takes everything down.
        try:
            with open("/proc/%d/task/%d/children" % (inside.pid, inside.pid)) as f:
                for pid in f.read().split():
                    os.kill(int(pid), signal.SIGTERM)
        except OSError:
            pass  # ended meanwhile
    signal.signal(signal.SIGTERM, forward)
    signal.signal(signal.SIGHUP, forward)
    # Ctrl+C reaches the program in the namespaces itself.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    return inside.wait()


def main():
    if os.environ.get(INSIDE) != "1":
        return enter_namespaces()
    # The first process of its namespace gets no SIGTERM it does not handle:
    # one ends the tests with the taking down.
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    parser = argparse.ArgumentParser()
    parser.add_argument("--table", action="store_true")
    parser.add_argument("--rounds", type=int, default=1)
    options, rest = parser.parse_known_args()
    global WORLD
    code = 1
    try:
        if options.table:
            WORLD = World()
            table(options.rounds)
            code = 0
        else:
            result = unittest.main(argv=[sys.argv[0], *rest], exit=False).result
            code = 0 if result.wasSuccessful() else 1
    finally:
        # The taking down is not cut short by a second Ctrl+C or SIGTERM.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        if WORLD is not None:
            for step in WORLD.close():
                print("test_several_machines: taking down: " + step, file=sys.stderr)
                code = 1
        left = left_running()
        if left:
            print("test_several_machines: still running after the taking down: " +
                  "; ".join(left), file=sys.stderr)
            code = 1
    return code


def left_running():
    """The processes of the namespace but this one, once every ended child
    is reaped (this program, the namespace's first process, inherits the
    daemons' children)."""
    while True:
        try:
            if os.waitpid(-1, os.WNOHANG)[0] == 0:
                break
        except ChildProcessError:
            break
    left = []
    for pid in os.listdir("/proc"):
        if pid.isdigit() and int(pid) != os.getpid():
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    left.append("%s %s" % (pid, f.read().replace(b"\0", b" ").decode(errors="replace")))
            except OSError:
                pass  # gone meanwhile
    return left


if __name__ == "__main__":
    sys.exit(main())

"""oskiver-db where sysops really run it: as root from cron in a directory
that belongs to the board's user, who can plant any name there; with names
that are devices, FIFOs, sockets, directories or the kernel's own files; at
any size; with the database a link, set-id, or the text itself; and with no
memory left."""
import os
import resource
import shutil
import signal
import socket
import stat
import struct
import subprocess
import tempfile
import time

from harness import (DB_BINARY, HOST, NOBODY, RECORD, GameTest, command, database, snapshot,
                     reachable_copy, read_to_end, twdata, players)

WIDTH = 160
GiB = 1 << 30
MiB = 1 << 20
# What a run of oskiver-db may take of the address space where a test
# bounds it: the program, its libraries and its stack take about 3 MiB.
ADDRESS_SPACE = 32 * MiB
TOO_LONG = "a line of more than 4096 bytes: no text of messages"


def post(text: bytes, recipient=5, sender=1) -> bytes:
    """A 186-byte record of twsmf.dat as a run writes it."""
    return (bytes([160]) + text.ljust(160, b" ") + struct.pack("<hh", recipient, sender)
            + bytes([11]) + b"12:00:00".ljust(11, b" ") + bytes([8]) + b"03-07-05")


def sparse(path, size, head=b"", tail=b""):
    """A file of `size` bytes that takes no room on disk but for `head` at
    its start and `tail` at its end."""
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)
        if tail:
            f.seek(size - len(tail))
            f.write(tail)


class DbFileTest(GameTest):

    def run_db(self, *args, cwd=None, prefix=(), limit=None, stdout=subprocess.PIPE):
        """Runs oskiver-db; with `limit`, in an address space of that many
        bytes (ulimit -v)."""
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C"}

        def bound():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        return subprocess.run([*prefix, *command(os.path.abspath(DB_BINARY), *args)],
                              cwd=cwd or self.dir, env=environment, stdin=subprocess.DEVNULL,
                              stdout=stdout, stderr=subprocess.PIPE, timeout=120,
                              preexec_fn=bound if limit else None)

    def address_space(self):
        """The bound for a run's address space here, or None where a bound
        would bind something else than the program: an emulator's own
        reservation (qemu, Wine), or a sanitizer's shadow memory."""
        if HOST != "native" or os.environ.get("OSKIVER_PRELOAD_FIRST"):
            return None
        return ADDRESS_SPACE

    def assertRefused(self, result, error):
        self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                         (1, b"", "oskiver-db: %s\n" % error))


class AsTheDirectoryOwner(DbFileTest):
    """Root runs oskiver-db in a directory of the board's user, who may have
    planted any name there: every file is used with that user's rights."""

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "Windows gives no run the identity of a directory's owner")
        if os.geteuid() != 0:
            self.skip_forbidden("these tests run oskiver-db as root, and run as user %d"
                                % os.geteuid())
        self.board = self.path("board")
        os.mkdir(self.board)
        os.chown(self.board, NOBODY, NOBODY)
        # Files only root may read, outside the board's directory.
        self.secret_text = self.path("shadow")
        self.put({"shadow": b"root:$6$secret:19000:0:99999:7:::\n",
                  "SECRET.DAT": b"root only".ljust(WIDTH, b" ") * 2,
                  "secret_twsmf": post(b"root only") * 2})
        for name in ("shadow", "SECRET.DAT", "secret_twsmf"):
            os.chmod(self.path(name), 0o600)
        self.outside = snapshot(self.dir)

    def plant(self, name, data=None, link=None):
        """Puts a file or a link into the board's directory as its user would."""
        path = os.path.join(self.board, name)
        if link is not None:
            os.symlink(link, path)
        else:
            with open(path, "wb") as f:
                f.write(data)
        os.lchown(path, NOBODY, NOBODY)

    def assertNothingOfRootsMade(self):
        """The board's directory holds nothing of root's, and nothing outside
        it changed."""
        for name in os.listdir(self.board):
            self.assertEqual(os.lstat(os.path.join(self.board, name)).st_uid, NOBODY, name)
        after = snapshot(self.dir)
        self.assertEqual({k: v for k, v in after.items() if not k.startswith("board")},
                         {k: v for k, v in self.outside.items() if not k.startswith("board")})

    def test_a_text_linked_to_a_file_only_root_may_read_is_refused(self):
        self.plant("messages.txt", link=self.secret_text)
        before = snapshot(self.board)
        result = self.run_db("build", "messages.txt", "MSGS.DAT", cwd=self.board)
        self.assertRefused(result, "cannot open messages.txt: Permission denied; "
                                   "MSGS.DAT not written")
        self.assertEqual(snapshot(self.board), before)
        self.assertNothingOfRootsMade()

    def test_a_build_in_the_directory_is_the_owners(self):
        self.plant("messages.txt", b"Watch the Ferrengi\n")
        # Named from outside the directory too: the database's directory
        # decides.
        for cwd, database_name in ((self.board, "MSGS.DAT"), (self.dir, "board/OTHER.DAT")):
            with self.subTest(database=database_name):
                text = os.path.join(os.path.relpath(self.board, cwd), "messages.txt")
                result = self.run_db("build", text, database_name, cwd=cwd)
                self.assertEqual(result.returncode, 0, result.stderr)
                made = os.path.join(cwd, database_name)
                self.assertEqual(os.stat(made).st_uid, NOBODY)
                with open(made, "rb") as f:
                    self.assertEqual(f.read(), b"Watch the Ferrengi".ljust(WIDTH, b" "))
        self.assertNothingOfRootsMade()

    def test_a_text_in_the_users_directory_for_a_database_of_roots_is_refused(self):
        # Root keeps its identity for a database in a directory of its own;
        # a text named in the user's directory might lead anywhere.
        self.plant("messages.txt", link=self.secret_text)
        result = self.run_db("build", "board/messages.txt", "ROOT.DAT")
        self.assertRefused(result, "board/messages.txt is in a directory of user %d, the "
                                   "database in one of the superuser's: build as that user, or "
                                   "give the text on standard input (/dev/stdin); ROOT.DAT not "
                                   "written" % NOBODY)
        self.assertNothingOfRootsMade()

    def test_listings_of_links_to_files_only_root_may_read_are_refused(self):
        self.plant("DB.DAT", link=os.path.join(self.dir, "SECRET.DAT"))
        self.plant("twsmf.dat", link=os.path.join(self.dir, "secret_twsmf"))
        cases = [(("list", "DB.DAT"), self.board, "DB.DAT"),
                 (("list", "board/DB.DAT"), self.dir, "board/DB.DAT"),
                 (("posts",), self.board, "twsmf.dat"),
                 (("posts", "--last", "1", "board/twsmf.dat"), self.dir, "board/twsmf.dat")]
        for args, cwd, name in cases:
            with self.subTest(args=args):
                result = self.run_db(*args, cwd=cwd)
                self.assertRefused(result, "cannot open %s: Permission denied" % name)
        self.assertNothingOfRootsMade()

    def test_a_sysops_link_to_a_file_the_owner_may_read_is_listed(self):
        shared = self.path("shared")
        os.mkdir(shared)
        self.put({"shared/MSGS.DAT": b"shared message".ljust(WIDTH, b" "),
                  "shared/twsmf.dat": post(b"shared post")})
        self.plant("MSGS.DAT", link=os.path.join(shared, "MSGS.DAT"))
        self.plant("twsmf.dat", link="../shared/twsmf.dat")
        listed = self.run_db("list", "MSGS.DAT", cwd=self.board)
        self.assertEqual((listed.returncode, listed.stdout),
                         (0, b"    1  shared message\n1 message in MSGS.DAT\n"), listed.stderr)
        posts = self.run_db("posts", cwd=self.board)
        self.assertEqual(posts.returncode, 0, posts.stderr)
        self.assertTrue(posts.stdout.endswith(b"  shared post\n1 post in twsmf.dat\n"),
                        posts.stdout)

    def test_an_identity_that_cannot_be_taken_opens_nothing(self):
        # A directory that cannot be looked at: its owner is not known.
        self.plant("msgs.txt", b"one\n")
        cases = [(("list", "gone/DB.DAT"), "cannot look at the directory of gone/DB.DAT: "
                                           "No such file or directory"),
                 (("posts", "gone/twsmf.dat"), "cannot look at the directory of "
                                               "gone/twsmf.dat: No such file or directory"),
                 (("build", "board/msgs.txt", "gone/MSGS.DAT"),
                  "cannot look at the directory of gone/MSGS.DAT: No such file or directory; "
                  "gone/MSGS.DAT not written")]
        for args, error in cases:
            with self.subTest(args=args):
                self.assertRefused(self.run_db(*args), error)
        self.assertNothingOfRootsMade()

    def test_root_in_a_directory_of_its_own_is_root(self):
        # The sysop's own text, which only root may read, in root's directory.
        result = self.run_db("build", "shadow", "ROOT.DAT")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(self.path("ROOT.DAT")).st_uid, 0)
        listed = self.run_db("list", "SECRET.DAT")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertIn(b"2 messages in SECRET.DAT", listed.stdout)


class SpecialFiles(DbFileTest):
    """Nothing but a regular file is opened for records: a device, FIFO,
    socket or directory is refused without being opened at all, a file of the
    kernel's file systems without being opened for writing."""

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "devices, FIFOs, sockets and the kernel's file systems are "
                          "POSIX hosts' own, and strace sees Wine's calls, not the program's")
        self.strace = self.require("strace", "strace")
        self.text = self.path("msgs.txt")
        self.put({"msgs.txt": b"one message\n"})

    def kinds(self):
        """(kind, how to make it at a path, the words of the refusal)."""
        sysfs = next((p for p in ("/sys/kernel/uevent_seqnum", "/sys/power/state",
                                  "/sys/kernel/mm/transparent_hugepage/enabled")
                      if os.path.isfile(p)), None)
        if sysfs is None:
            self.skip_forbidden("no sysfs file to name")

        def unix_socket(path):
            listener = socket.socket(socket.AF_UNIX)
            listener.bind(path)
            self.addCleanup(listener.close)

        return [("FIFO", os.mkfifo, ""),
                ("socket", unix_socket, ""),
                ("directory", os.mkdir, ""),
                # Opening the multiplexer makes a new pseudo-terminal.
                ("character device", lambda p: os.symlink("/dev/ptmx", p), ""),
                ("procfs file", lambda p: os.symlink("/proc/sys/kernel/domainname", p),
                 ": it is one of the kernel's (procfs)"),
                ("sysfs file", lambda p: os.symlink(sysfs, p),
                 ": it is one of the kernel's (sysfs)")]

    def traced(self, *args):
        """Runs oskiver-db under strace; the result and the traced opens,
        renames and cuts."""
        log = os.path.join(tempfile.mkdtemp(prefix="oskiver-trace-"), "trace")
        self.addCleanup(shutil.rmtree, os.path.dirname(log), ignore_errors=True)
        # The leak check of a sanitizer build cannot work in a traced
        # process; the memory checks stay on.
        result = self.run_db(*args, prefix=(
            self.strace, "-f", "-qq", "-o", log, "-E", "ASAN_OPTIONS=detect_leaks=0",
            "-e", "trace=open,openat,openat2,creat,truncate,rename,renameat,renameat2,mknodat"))
        with open(log) as f:
            return result, f.read().splitlines()

    def test_each_kind_is_refused_by_every_command(self):
        for kind, make, words in self.kinds():
            for args, name in ((("posts",), "twsmf.dat"),
                               (("posts", "--last", "1", "TW.DAT"), "TW.DAT"),
                               (("list", "MSGS.DAT"), "MSGS.DAT"),
                               (("build", "msgs.txt", "MSGS.DAT"), "MSGS.DAT")):
                with self.subTest(kind=kind, args=args):
                    path = self.path(name)
                    make(path)
                    before = snapshot(self.dir)
                    result, calls = self.traced(*args)
                    after = snapshot(self.dir)
                    shutil.rmtree(path) if kind == "directory" else os.remove(path)
                    error = name + " is not a regular file" + words
                    if args[0] == "build":
                        error += "; MSGS.DAT not written"
                    self.assertRefused(result, error)
                    self.assertEqual(after, before)
                    # A look through O_PATH reads, writes and opens nothing.
                    touched = [c for c in calls if '"%s"' % name in c and "O_PATH" not in c]
                    if words:
                        # Looked at on the open file, read-only.
                        self.assertTrue(all("O_RDONLY" in c for c in touched), touched)
                    else:
                        self.assertEqual(touched, [])

    def test_a_device_as_text_ends_by_the_line_rules(self):
        # A build reads a pipe, a terminal or a device as its text, as a
        # sysop may mean it; one without line ends is refused at once.
        cases = [("/dev/zero", "/dev/zero:1: " + TOO_LONG + "; MSGS.DAT not written"),
                 ("/dev/null", "/dev/null holds no messages; MSGS.DAT not written")]
        for text, error in cases:
            with self.subTest(text=text):
                self.assertRefused(self.run_db("build", text, "MSGS.DAT",
                                               limit=self.address_space()), error)
                self.assertEqual(sorted(os.listdir(self.dir)), ["msgs.txt"])
        with subprocess.Popen(["printf", "from a pipe\\n"], stdout=subprocess.PIPE) as writer:
            result = subprocess.run(command(os.path.abspath(DB_BINARY), "build", "/dev/stdin",
                                            "MSGS.DAT"), cwd=self.dir, stdin=writer.stdout,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("MSGS.DAT"), b"from a pipe".ljust(WIDTH, b" "))


class WindowsDevices(DbFileTest):
    """On Windows a device is a name in any directory, with any extension:
    never opened as a database or message file."""

    def test_device_names_and_directories_are_refused(self):
        self.put({"msgs.txt": b"one message\n"})
        os.mkdir(self.path("adir"))
        cases = [(("list", "NUL"), "NUL"), (("list", "nul.dat"), "nul.dat"),
                 (("list", "COM1"), "COM1"), (("posts", "CON"), "CON"),
                 (("list", "adir"), "adir"),
                 (("build", "msgs.txt", "NUL"), "NUL"), (("build", "msgs.txt", "LPT1.TXT"),
                                                        "LPT1.TXT"),
                 (("build", "msgs.txt", "adir"), "adir")]
        for args, name in cases:
            with self.subTest(args=args):
                error = name + " is not a regular file"
                if args[0] == "build":
                    error += "; %s not written" % name
                self.assertRefused(self.run_db(*args), error)
                self.assertEqual(sorted(os.listdir(self.dir)), ["adir", "msgs.txt"])


# Device names in every directory are Windows' own: the class is not even
# collected where the programs run on Linux, natively or under qemu.
if HOST != "wine":
    del WindowsDevices


class Sizes(DbFileTest):
    """oskiver-db at any size, in an address space far smaller than its files
    (sparse files, which take no room on disk)."""

    def test_the_last_post_of_a_huge_message_file(self):
        sparse(self.path("twsmf.dat"), 100 * GiB // RECORD * RECORD,
               tail=post(b"the one before") + post(b"the last one", 7, 3))
        result = self.run_db("posts", "--last", "1", limit=self.address_space())
        self.assertEqual(result.returncode, 0, result.stderr)
        count = 100 * GiB // RECORD
        self.assertEqual(result.stdout.decode(),
                         "post %d  to 7  from 3  on 03-07-05 at 12:00:00\n"
                         "  the last one\n"
                         "%d posts in twsmf.dat, the last 1 shown\n"
                         "full: oskiver posts nothing more to a file of 32767 posts or more\n"
                         % (count, count))

    def test_every_record_of_a_file_larger_than_the_memory_is_shown(self):
        size = 2 * ADDRESS_SPACE
        sparse(self.path("BIG.DAT"), size // WIDTH * WIDTH,
               head=b"first".ljust(WIDTH, b" "), tail=b"last".ljust(WIDTH, b" "))
        sparse(self.path("twsmf.dat"), size // RECORD * RECORD,
               head=post(b"first post"), tail=post(b"last post"))
        messages, posts = size // WIDTH, size // RECORD
        for args, head, tail, lines in (
                (("list", "BIG.DAT"), b"    1  first\n",
                 b"%5d  last\n%d messages in BIG.DAT\n" % (messages, messages), messages + 2),
                (("posts",), b"post 1  to 5  from 1  on 03-07-05 at 12:00:00\n  first post\n",
                 b"  last post\n%d posts in twsmf.dat\n" % posts, 2 * posts + 2)):
            with self.subTest(args=args):
                result = self.run_db(*args, limit=self.address_space())
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue(result.stdout.startswith(head), result.stdout[:200])
                # The last lines: the last record, the count, the refusal of
                # so many records.
                self.assertIn(tail, result.stdout[-300:])
                self.assertEqual(result.stdout.count(b"\n"), lines)

    def test_a_huge_text_is_refused_early(self):
        lines = b"".join(b"message %d\n" % k for k in range(40000))
        sparse(self.path("lines.txt"), GiB, head=lines)
        sparse(self.path("zeros.txt"), GiB)
        cases = [("lines.txt", "lines.txt:32767: message 32767: oskiver refuses a database of "
                               "32767 messages or more; MSGS.DAT not written"),
                 ("zeros.txt", "zeros.txt:1: " + TOO_LONG + "; MSGS.DAT not written")]
        self.put({"MSGS.DAT": database([b"old"])})
        for text, error in cases:
            with self.subTest(text=text):
                result = self.run_db("build", text, "MSGS.DAT", limit=self.address_space())
                self.assertRefused(result, error)
                self.assertEqual(self.read("MSGS.DAT"), database([b"old"]))
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 ["MSGS.DAT", "lines.txt", "zeros.txt"])

    def test_a_listing_blocked_on_its_output_holds_no_run_off(self):
        # Far more than a pipe holds, so that the listing blocks on its
        # output with most of the file still to read.
        self.game()
        self.write("twsmf.dat", post(b"an old post") * 3000)
        reader, writer = os.pipe()
        listing = subprocess.Popen(command(os.path.abspath(DB_BINARY), "posts"), cwd=self.dir,
                                   stdin=subprocess.DEVNULL, stdout=writer,
                                   stderr=subprocess.PIPE)
        os.close(writer)
        try:
            # Blocked in its write to the full pipe, as the kernel tells.
            waits = ""
            for _ in range(2000):
                with open("/proc/%d/wchan" % listing.pid) as f:
                    waits = f.read()
                if waits.endswith("pipe_write") or listing.poll() is not None:
                    break
                time.sleep(0.01)
            else:
                self.fail("the listing never blocked on its output (it waits in %r)" % waits)
            self.assertIsNone(listing.poll())
            run = self.run_oskiver("F:-4", "I:MSGS.DAT")
            self.assertEqual(run.returncode, 0, run.stdout)
            self.assertTrue(run.stdout.endswith(b"Done!\r\n"), run.stdout)
            shown = read_to_end(reader)
        finally:
            os.close(reader)
            _, err = listing.communicate(timeout=60)
        self.assertEqual(listing.returncode, 0, err)
        # The listing shows the posts there were when it began.
        self.assertEqual(shown.count(b"\n  an old post\n"), 3000)
        self.assertTrue(shown.endswith(b"\n3000 posts in twsmf.dat\n"), shown[-100:])
        self.assertEqual(len(self.read("twsmf.dat")), 3001 * RECORD)


class BuildHygiene(DbFileTest):
    """A build keeps what a sysop set up: no set-id bits, a link stays a
    link, and the text is never overwritten by its own database."""

    NEW = b"new".ljust(WIDTH, b" ")

    def setUp(self):
        super().setUp()
        self.put({"msgs.txt": b"new\n"})

    def test_no_set_id_or_sticky_bit_is_kept(self):
        self.skip_on_host(("wine",), "POSIX file modes: Windows keeps none")
        for old, new in ((0o6777, 0o777), (0o4755, 0o755), (0o2640, 0o640), (0o1644, 0o644)):
            with self.subTest(mode=oct(old)):
                self.put({"MSGS.DAT": b"old".ljust(WIDTH, b" ")})
                os.chmod(self.path("MSGS.DAT"), old)
                result = self.run_db("build", "msgs.txt", "MSGS.DAT")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(stat.S_IMODE(os.stat(self.path("MSGS.DAT")).st_mode), new)
                self.assertEqual(self.read("MSGS.DAT"), self.NEW)

    def run_with_umask(self, mask, *args, prefix=(), binary=None):
        """Runs oskiver-db (or the copy `binary`) with the umask `mask`."""
        umask = ("sh", "-c", 'umask %03o && exec "$@"' % mask, "sh")
        return subprocess.run(
            [*prefix, *umask, *command(binary or os.path.abspath(DB_BINARY), *args)],
            cwd=self.dir, env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C"},
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            timeout=60)

    def test_a_new_file_takes_its_sources_permissions_less_the_umask(self):
        self.skip_on_host(("wine",), "POSIX file modes: Windows keeps none")
        build = ("build", "msgs.txt", "NEW.DAT")
        export = ("export", "MSGS.DAT", "new.txt")
        # The command, its source's mode, the umask, and the new file's mode:
        # what cp gives a copy.
        cases = [(build, 0o600, 0o022, 0o600), (build, 0o664, 0o022, 0o644),
                 (build, 0o666, 0o077, 0o600), (build, 0o4755, 0o002, 0o755),
                 (export, 0o600, 0o022, 0o600), (export, 0o640, 0o027, 0o640),
                 (export, 0o666, 0o002, 0o664)]
        for args, source, mask, made in cases:
            with self.subTest(command=args[0], source=oct(source), umask=oct(mask)):
                self.reset()
                self.put({"msgs.txt": b"new\n", "MSGS.DAT": self.NEW})
                os.chmod(self.path(args[1]), source)
                result = self.run_with_umask(mask, *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(stat.S_IMODE(os.stat(self.path(args[2])).st_mode), made)

    def test_a_replaced_file_keeps_its_mode_and_its_group_where_the_user_may_give_it(self):
        self.skip_on_host(("wine",), "POSIX file modes and groups: Windows has neither")
        if os.geteuid() != 0:
            self.skip_forbidden("giving a file another group takes root")
        group = 4343
        build = ("build", "msgs.txt", "MSGS.DAT")
        export = ("export", "MSGS.DAT", "old.txt")
        # Root may give any group: the file keeps its group and mode.
        for args, mode in ((build, 0o640), (export, 0o604)):
            with self.subTest(user="root", command=args[0]):
                self.reset()
                self.put({"msgs.txt": b"new\n", "MSGS.DAT": self.NEW, "old.txt": b"old\n"})
                os.chown(self.path(args[2]), 0, group)
                os.chmod(self.path(args[2]), mode)
                result = self.run_with_umask(0o077, *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                after = os.stat(self.path(args[2]))
                self.assertEqual((stat.S_IMODE(after.st_mode), after.st_gid), (mode, group))
        # A user outside the file's group cannot give it: the new file has
        # the user's own group, which gets no more than everyone else.
        binary = reachable_copy(DB_BINARY)
        for args, mode, made in ((build, 0o660, 0o600), (build, 0o664, 0o644),
                                 (export, 0o674, 0o644)):
            with self.subTest(user=NOBODY, command=args[0], mode=oct(mode)):
                self.reset()
                self.put({"msgs.txt": b"new\n", "MSGS.DAT": self.NEW, "old.txt": b"old\n"})
                for top, _, names in os.walk(self.dir):
                    for name in names:
                        os.chown(os.path.join(top, name), NOBODY, NOBODY)
                os.chown(self.dir, NOBODY, NOBODY)
                os.chown(self.path(args[2]), NOBODY, group)
                os.chmod(self.path(args[2]), mode)
                result = self.run_with_umask(0o022, *args, prefix=self.as_nobody(binary),
                                             binary=binary)
                self.assertEqual(result.returncode, 0, result.stderr)
                after = os.stat(self.path(args[2]))
                self.assertEqual((stat.S_IMODE(after.st_mode), after.st_gid), (made, NOBODY))
                self.assertEqual(after.st_uid, NOBODY)

    def test_a_link_has_its_target_replaced(self):
        self.skip_on_host(("wine",), "POSIX symbolic links")
        os.mkdir(self.path("shared"))
        os.mkdir(self.path("game"))
        cases = [("absolute", self.path("shared", "MSGS.DAT"), True),
                 ("relative", "../shared/MSGS.DAT", True),
                 ("through another link", "../shared/LINK.DAT", True),
                 ("to a file not there yet", "../shared/NEW.DAT", False)]
        for case, target, exists in cases:
            with self.subTest(case=case):
                self.put({"shared/MSGS.DAT": b"old".ljust(WIDTH, b" ")})
                os.chmod(self.path("shared", "MSGS.DAT"), 0o640)
                if not os.path.lexists(self.path("shared", "LINK.DAT")):
                    os.symlink("MSGS.DAT", self.path("shared", "LINK.DAT"))
                os.symlink(target, self.path("game", "MSGS.DAT"))
                result = self.run_db("build", "../msgs.txt", "MSGS.DAT", cwd=self.path("game"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.readlink(self.path("game", "MSGS.DAT")), target)
                final = os.path.realpath(self.path("game", "MSGS.DAT"))
                with open(final, "rb") as f:
                    self.assertEqual(f.read(), self.NEW)
                if exists:
                    self.assertEqual(stat.S_IMODE(os.stat(final).st_mode), 0o640)
                self.assertEqual(os.listdir(self.path("game")), ["MSGS.DAT"])
                self.assertEqual(sorted(os.listdir(self.path("shared"))),
                                 sorted({"MSGS.DAT", "LINK.DAT", os.path.basename(final)}))
                os.remove(self.path("game", "MSGS.DAT"))
                if not exists:
                    os.remove(final)

    def test_the_text_itself_is_never_the_database(self):
        cases = [("msgs.txt", None), ("MSGS.DAT", "hard link")]
        if HOST != "wine":
            cases.append(("LINK.TXT", "symbolic link"))
        for database_name, link in cases:
            with self.subTest(database=database_name):
                if link == "hard link":
                    os.link(self.path("msgs.txt"), self.path(database_name))
                elif link:
                    os.symlink("msgs.txt", self.path(database_name))
                before = snapshot(self.dir)
                result = self.run_db("build", "msgs.txt", database_name)
                self.assertRefused(result, "msgs.txt and %s are the same file; %s not written"
                                   % (database_name, database_name))
                self.assertEqual(snapshot(self.dir), before)
                if link:
                    os.remove(self.path(database_name))


class OutOfMemory(DbFileTest):
    """A run that finds no more memory says so and ends with 1, at whatever
    point the memory ran out: never an abort."""

    def test_every_bound_of_the_address_space_ends_in_a_report_or_the_work_done(self):
        if self.address_space() is None:
            self.skipTest("an address space bound binds the emulator or the sanitizer here, "
                          "not the program")
        self.put({"MSGS.DAT": database([b"old"]),
                  "msgs.txt": b"".join(b"message %d\n" % k for k in range(3000))})
        sparse(self.path("twsmf.dat"), 1000 * RECORD, tail=post(b"the last post"))
        expected = {("build", "msgs.txt", "MSGS.DAT"): b"MSGS.DAT: 3000 messages from msgs.txt\n",
                    ("list", "MSGS.DAT"): b"    1  old\n1 message in MSGS.DAT\n",
                    ("posts", "--last", "1"): b"  the last post\n1000 posts in twsmf.dat, the "
                                              b"last 1 shown\n"}
        stopped = {"build": "build stopped; the database is left as it was",
                   "list": "list stopped", "posts": "posts stopped"}
        seen = {args: set() for args in expected}
        started = False
        # From where the dynamic loader cannot even map the C library up to
        # where every command has all it needs.
        for limit in range(1 * MiB, 16 * MiB, 4096):
            done = 0
            for args, output in expected.items():
                result = self.run_db(*args, limit=limit)
                err = result.stderr.decode(errors="replace")
                if not started:
                    # The dynamic loader's failures come before the
                    # program's own code runs: it ends with 127, or the
                    # kernel cannot even give it its stack.  An abort is
                    # never the loader's.
                    if result.returncode in (127, -signal.SIGSEGV, -signal.SIGKILL):
                        break
                    started = True
                with self.subTest(limit=limit, args=args):
                    self.assertIn(result.returncode, (0, 1), err)
                    if result.returncode == 0:
                        self.assertTrue(result.stdout.endswith(output), result.stdout[-200:])
                        seen[args].add("done")
                        done += 1
                    else:
                        self.assertIn(err, ("oskiver-db: out of memory: nothing was done\n",
                                            "oskiver-db: out of memory: %s\n" % stopped[args[0]]))
                        seen[args].add("out of memory")
                    if args[0] == "build":
                        self.assertEqual(sorted(os.listdir(self.dir)),
                                         ["MSGS.DAT", "msgs.txt", "twsmf.dat"])
                        if result.returncode == 0:
                            self.put({"MSGS.DAT": database([b"old"])})
                        self.assertEqual(self.read("MSGS.DAT"), database([b"old"]))
            if done == len(expected):
                break
        self.assertTrue(started, "no bound let the program start")
        for args, outcomes in seen.items():
            self.assertEqual(outcomes, {"done", "out of memory"}, args)

"""Both programs started with one of their standard streams closed, every
command in turn: no file the command opens takes the stream's place (a
warning written into a database), and the exit code tells what happened:
the one a run with every stream open gives, except that oskiver-db fails
with a closed standard output it had something to write to, and says so on
the standard error."""
import os
import re
import subprocess

from harness import (BINARY, DB_BINARY, RECORD, GameTest, command, database, players, snapshot,
                     twdata)

MESSAGES = [b"Message number %d" % k for k in range(1, 26)]

# A text of 300 messages, one of them longer than a message: build warns of
# it on the standard error after it has written the first records to the new
# database.
LONG_LINE_TEXT = b"".join(b"message %d\n" % k if k != 280 else b"x" * 200 + b"\n"
                          for k in range(300))

STREAMS = {0: "standard input", 1: "standard output", 2: "standard error"}


def untimed(output):
    """A command's output with the stored date and time of its posts, and
    the date and time of log's dated line, made alike: the two runs compared
    may fall in different seconds."""
    output = re.sub(rb" on \d\d-\d\d-\d\d at \d\d:\d\d:\d\d", b" on ??-??-?? at ??:??:??", output)
    return re.sub(rb"\b\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\b", b"????-??-?? ??:??:??", output)


def game_files():
    return {"twdata.dat": twdata(players(10)), "MSGS.DAT": database(MESSAGES),
            "msgs.txt": LONG_LINE_TEXT}


# (name, program, arguments, the files before, standard input, whether the
# posts of twsmf.dat are a run's own random picks).  The input of log is a
# run's output; every other command reads none.
RUN_OUTPUT = (b"Opening Twdata.dat for # of players in game.....\r\n"
              b"Sending Message From : 5 \r\nDone!\r\n")
CASES = [
    ("oskiver's run", "oskiver", ("F:5", "I:MSGS.DAT"), {}, b"", True),
    ("oskiver --help", "oskiver", ("--help",), {}, b"", False),
    ("build with a line cut", "db", ("build", "--truncate", "msgs.txt", "NEW.DAT"), {}, b"",
     False),
    ("build over a database", "db", ("build", "--truncate", "msgs.txt", "MSGS.DAT"), {}, b"",
     False),
    ("build refused", "db", ("build", "msgs.txt", "NEW.DAT"), {}, b"", False),
    ("list", "db", ("list", "MSGS.DAT"), {}, b"", False),
    ("list of no file", "db", ("list", "NONE.DAT"), {}, b"", False),
    ("posts", "db", ("posts",), {"twsmf.dat": bytes(RECORD)}, b"", False),
    ("players", "db", ("players",), {}, b"", False),
    ("check", "db", ("check",), {}, b"", False),
    ("log", "db", ("log",), {}, RUN_OUTPUT, False),
    ("next", "db", ("next", "--at", "12:00", "F:5", "I:MSGS.DAT"), {}, b"", False),
    ("post", "db", ("post", "--message", "9", "--to", "2", "--from", "3", "I:MSGS.DAT"), {},
     b"", False),
    ("lock", "db", ("lock", "--seconds", "1"), {"twsmf.dat": b""}, b"", False),
    ("export to a file", "db", ("export", "MSGS.DAT", "out.txt"), {}, b"", False),
    ("export to the output", "db", ("export", "MSGS.DAT"), {}, b"", False),
    ("--version", "db", ("--version",), {}, b"", False),
    ("a wrong command line", "db", ("list",), {}, b"", False),
]


class ClosedStreams(GameTest):

    def setUp(self):
        super().setUp()
        self.skip_on_host(("wine",), "Wine cannot start a program with closed standard streams: "
                          "descriptors of its own take their places, and the wineserver ends "
                          "the program at its first write there")

    def start(self, program, args, stdin, closed=None):
        """One run in a fresh game directory: its result and the files it
        left.  No clock is frozen: libfaketime opens files of its own at
        start, which would fill the closed slots before the program does."""
        binary = os.path.abspath(BINARY if program == "oskiver" else DB_BINARY)
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "TZ": "UTC"}
        read_end, write_end = os.pipe()
        os.write(write_end, stdin)
        os.close(write_end)
        try:
            result = subprocess.run(
                command(binary, *args), cwd=self.dir, env=environment, stdin=read_end,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                start_new_session=True,
                preexec_fn=None if closed is None else (lambda: os.close(closed)))
        finally:
            os.close(read_end)
        return result, snapshot(self.dir)

    def normal(self, files, random_posts):
        """The files with what differs from run to run made alike: the time
        of each post, and for a run's own picks its message and recipient
        when they are ones a run may pick."""
        files = dict(files)
        data = files.get("twsmf.dat")
        if isinstance(data, bytes) and len(data) % RECORD == 0:
            records = []
            for at in range(0, len(data), RECORD):
                record = bytearray(data[at:at + RECORD])
                record[166:177] = b"?" * 11
                if random_posts and bytes(record[1:161]) in [m.ljust(160) for m in MESSAGES]:
                    record[1:161] = b"?" * 160
                if random_posts and 2 <= int.from_bytes(record[161:163], "little") <= 9:
                    record[161:163] = b"??"
                records.append(bytes(record))
            files["twsmf.dat"] = b"".join(records)
        return files

    def test_every_command_with_each_stream_closed(self):
        for name, program, args, extra, stdin, random_posts in CASES:
            for closed in (0, 1, 2):
                with self.subTest(case=name, closed=STREAMS[closed]):
                    # The reference: the same command with every stream open,
                    # its input the null device where the input is closed.
                    self.reset()
                    self.put({**game_files(), **extra})
                    expected, expected_files = self.start(program, args,
                                                          b"" if closed == 0 else stdin)
                    self.reset()
                    self.put({**game_files(), **extra})
                    result, files = self.start(program, args, stdin, closed)
                    # No file holds a byte meant for a stream: every file
                    # as the reference left it, byte for byte.
                    self.assertEqual(self.normal(files, random_posts),
                                     self.normal(expected_files, random_posts))
                    self.assertEqual(len(files.get("twsmf.dat", b"")),
                                     len(expected_files.get("twsmf.dat", b"")))
                    if closed == 1 and program == "db" and expected.stdout:
                        # Something was to be written where nothing goes.
                        self.assertEqual(result.returncode, 1, result.stderr)
                        self.assertIn(b"oskiver-db: cannot write the standard output",
                                      result.stderr)
                        self.assertTrue(result.stderr.startswith(expected.stderr),
                                        (result.stderr, expected.stderr))
                    elif closed == 1 and program == "oskiver" and args == ("--help",):
                        self.assertEqual(result.returncode, 1)
                        self.assertEqual(result.stderr,
                                         b"oskiver: cannot write the standard output\n")
                    else:
                        self.assertEqual(result.returncode, expected.returncode,
                                         (result.stdout, result.stderr))
                    if closed == 2 and not random_posts:
                        self.assertEqual(untimed(result.stdout), untimed(expected.stdout))
                    if closed != 1 and not random_posts and program == "db":
                        self.assertEqual(untimed(result.stdout), untimed(expected.stdout))

    def test_a_build_or_export_tells_of_the_file_written_where_its_output_is_closed(self):
        for args, written in [
                (("build", "--truncate", "msgs.txt", "MSGS.DAT"),
                 b"the database is written all the same: MSGS.DAT: 300 messages from msgs.txt"),
                (("export", "MSGS.DAT", "out.txt"),
                 b"the text is written all the same: out.txt: 25 messages from MSGS.DAT")]:
            with self.subTest(command=args[0]):
                self.reset()
                self.put(game_files())
                result, files = self.start("db", args, b"", closed=1)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.endswith(
                    b"oskiver-db: cannot write the standard output\noskiver-db: " + written
                    + b"\n"), result.stderr)
                if args[0] == "build":
                    self.assertEqual(files["MSGS.DAT"][:160], b"message 0".ljust(160))
                    self.assertEqual(files["MSGS.DAT"][280 * 160:281 * 160], b"x" * 160)
                    self.assertEqual(len(files["MSGS.DAT"]), 300 * 160)
                else:
                    self.assertEqual(files["out.txt"],
                                     b"".join(m + b"\n" for m in MESSAGES))

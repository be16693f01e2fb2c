"""oskiver-db, the sysop's side, run as a built binary in a temporary
directory: building a message database from a text file, listing it, and
showing the posts of twsmf.dat, including those of a real oskiver run."""
import os
import re
import struct
import subprocess
import unittest

from harness import DB_BINARY, HOST, RECORD, GameTest, command, twdata, players

WIDTH = 160
# The host's own words for a missing file: Windows' or the C library's.
NO_SUCH_FILE = "File not found" if HOST == "wine" else "No such file or directory"
FROZEN_NOON = "2026-03-07 12:00:00"

# The PC's pictures for the control codes and DEL, as the display draws them.
CONTROL_GLYPHS = ("\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642"
                  "\u2640\u266a\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac"
                  "\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc")
DEL_GLYPH = "\u2302"


def project_version():
    top = os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")
    with open(top) as f:
        return re.search(r"project\(oskiver VERSION (\S+)", f.read()).group(1)


def post(text: bytes, recipient: int, sender: int, time=b"12:00:00", date=b"03-07-05",
         lengths=(160, 11, 8)) -> bytes:
    """A 186-byte record of twsmf.dat, laid out field by field."""
    return (bytes([lengths[0]]) + text.ljust(160, b" ") + struct.pack("<hh", recipient, sender)
            + bytes([lengths[1]]) + time.ljust(11, b" ") + bytes([lengths[2]]) + date)


class DbTest(GameTest):

    def run_db(self, *args, cwd=None, stdin=subprocess.DEVNULL):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C"}
        return subprocess.run(command(os.path.abspath(DB_BINARY), *args), cwd=cwd or self.dir,
                              env=environment, stdin=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)

    def write_text(self, name, text: str):
        self.write(name, text.encode("utf-8"))

    def entries(self):
        return sorted(os.listdir(self.dir))

    def assertPlainOutput(self, data: bytes):
        """Nothing but line feeds below code 32, and no DEL or C1 control:
        the output cannot drive the terminal."""
        text = data.decode("utf-8")
        for c in text:
            if c != "\n":
                self.assertFalse(ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F,
                                 "control U+%04X in the output" % ord(c))


class Build(DbTest):

    def test_round_trip_from_text_to_database_to_list(self):
        text = ("\ufeff# the first line after the byte order mark is a comment\n"
                "Meet me at sector 1.\n"
                "\n"
                "   \n"
                "  Leading blanks stay, trailing ones go   \r\n"
                "Caf\u00e9 at port 9: 5\u00bd credits \u263a \u2302 \u00a0!\n"
                " # not a comment: it does not start with '#'\n"
                + "x" * WIDTH + "\n"
                "no line end at the end")
        self.write_text("msgs.txt", text)
        result = self.run_db("build", "msgs.txt", "MSGS.DAT")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"MSGS.DAT: 6 messages from msgs.txt\n")
        self.assertEqual(result.stderr, b"")

        expected = [b"Meet me at sector 1.",
                    b"  Leading blanks stay, trailing ones go",
                    b"Caf\x82 at port 9: 5\xab credits \x01 \x7f \xff!",
                    b" # not a comment: it does not start with '#'",
                    b"x" * WIDTH,
                    b"no line end at the end"]
        self.assertEqual(self.read("MSGS.DAT"), b"".join(m.ljust(WIDTH, b" ") for m in expected))

        listing = self.run_db("list", "MSGS.DAT")
        self.assertEqual(listing.returncode, 0, listing.stderr)
        shown = [m.decode("cp437").replace("\x01", CONTROL_GLYPHS[0]).replace("\x7f", DEL_GLYPH)
                 for m in expected]
        self.assertEqual(listing.stdout.decode("utf-8"),
                         "".join("%5d  %s\n" % (k, m) for k, m in enumerate(shown, 1))
                         + "6 messages in MSGS.DAT\n")
        self.assertEqual(self.entries(), ["MSGS.DAT", "msgs.txt"])

    def test_refused_lines_leave_the_old_database_untouched(self):
        cases = [(b"x" * (WIDTH + 1), "161 characters, a message holds at most 160"),
                 ("price: 5 \u20ac".encode(), "column 10: character U+20AC is not in code page 437"),
                 (b"tab\there", "column 4: control character U+0009 is not text"),
                 ("csi \u009b2J".encode(), "column 5: control character U+009B is not text"),
                 (b"bare\rreturn", "column 5: control character U+000D is not text"),
                 (b"nul\0", "column 4: control character U+0000 is not text"),
                 (b"bad \xff byte", "column 5: not UTF-8 text"),
                 (b"overlong \xc0\xaf", "column 10: not UTF-8 text"),
                 (b"surrogate \xed\xa0\x80", "column 11: not UTF-8 text"),
                 (b"cut short \xe2\x82", "column 11: not UTF-8 text")]
        old = b"old message".ljust(WIDTH, b" ") * 3
        for line, reason in cases:
            with self.subTest(reason=reason):
                self.write("MSGS.DAT", old)
                self.write("msgs.txt", b"a good line\n" + line + b"\nanother good line\n")
                result = self.run_db("build", "msgs.txt", "MSGS.DAT")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                # Bytes that are no UTF-8 may be a DOS text: the command for one.
                hint = ("oskiver-db: msgs.txt is not UTF-8 text (line 2): it may be a DOS text "
                        "in code page 437; to build it as one: oskiver-db build --code-page 437 "
                        "msgs.txt MSGS.DAT\n" if reason.endswith("not UTF-8 text") else "")
                self.assertEqual(result.stderr.decode(),
                                 "oskiver-db: msgs.txt:2: %s\n" % reason + hint
                                 + "oskiver-db: 1 line refused; MSGS.DAT not written\n")
                self.assertEqual(self.read("MSGS.DAT"), old)
                self.assertEqual(self.entries(), ["MSGS.DAT", "msgs.txt"])

    def test_a_dos_text_is_stored_as_its_codes(self):
        long_line = bytes(range(0x80, 0x80 + 100)) + b"x" * 61
        # text, options, exit code, the records written, what standard error says
        cases = [
            (b"Hello \x82t\xe9\r\nSecond\r\n\x1a", (), 0, [b"Hello \x82t\xe9", b"Second"], ""),
            # LF alone, comments, blank lines, trailing blanks; a leading '#'
            # only is a comment; zero bytes, controls and a lone CR are codes.
            (b"# head\r\n\r\n  \r\n \x01\x1b[2J\x00\r\na\rb  \n#c\nend", (), 0,
             [b" \x01\x1b[2J\x00", b"a\rb", b"end"], ""),
            # A byte 26 ends the text, whatever follows, as DOS editors
            # meant it; what it leaves out is told, unless it is only line
            # ends, blanks and more bytes 26.
            (b"one\x1atwo\n\xff" + b"y" * 9000, (), 0, [b"one"],
             "oskiver-db: warning: dos.txt:1: a byte 26 ends the text there, as it ends a DOS "
             "text: the 9005 bytes after it (2 lines) are left out\n"),
            (b"one\r\ntwo\r\n\x1athree\r\nfour\r\n", (), 0, [b"one", b"two"],
             "oskiver-db: warning: dos.txt:3: a byte 26 ends the text there, as it ends a DOS "
             "text: the 13 bytes after it (2 lines) are left out\n"),
            (b"one\r\n\x1a\r\n \x1a", (), 0, [b"one"], ""),
            (long_line + b"\r\n", (), 1, None,
             "oskiver-db: dos.txt:1: 161 characters, a message holds at most 160\n"
             "oskiver-db: 1 line refused; DOS.DAT not written\n"),
            (long_line + b"\r\n", ("--truncate",), 0, [long_line[:WIDTH]],
             "oskiver-db: dos.txt:1: cut to 160 characters\n"),
            (b"ok\r\n" + b"x" * 4097 + b"\r\n", (), 1, None,
             "oskiver-db: dos.txt:2: a line of more than 4096 bytes: no text of messages; "
             "DOS.DAT not written\n"),
            # UTF-8 given as a DOS text is stored, two codes for each accent,
            # and warned about.
            ("# caf\u00e9\nA caf\u00e9\r\n".encode(), (), 0, [b"A caf\xc3\xa9"],
             "oskiver-db: warning: dos.txt:1: this looks like UTF-8 text, whose characters of "
             "several bytes become as many codes (\u00e9, C3 A9 in UTF-8, is stored as "
             "\u251c\u2310); to build it as UTF-8, leave out --code-page 437\n"),
            (b"", (), 1, None, "oskiver-db: dos.txt holds no messages; DOS.DAT not written\n"),
        ]
        for text, options, returncode, records, stderr in cases:
            with self.subTest(text=text[:40], options=options):
                self.write("dos.txt", text)
                result = self.run_db("build", "--code-page", "437", *options, "dos.txt", "DOS.DAT")
                self.assertEqual(result.returncode, returncode, result.stderr)
                self.assertEqual(result.stderr.decode(), stderr)
                if records is None:
                    self.assertEqual(self.entries(), ["dos.txt"])
                    continue
                self.assertEqual(result.stdout, b"DOS.DAT: %d message%s from dos.txt\n"
                                 % (len(records), b"" if len(records) == 1 else b"s"))
                self.assertEqual(self.read("DOS.DAT"),
                                 b"".join(r.ljust(WIDTH, b" ") for r in records))
                os.remove(self.path("DOS.DAT"))

    def test_a_dos_text_without_the_option_is_refused_with_the_command_that_reads_it(self):
        cases = [(b"Hello \x82t\xe9\r\nSecond\r\n\x1a", ("--truncate",),
                  "oskiver-db: my dos.txt:1: column 7: not UTF-8 text\n"
                  "oskiver-db: my dos.txt:3: column 1: control character U+001A is not text\n"
                  "oskiver-db: my dos.txt is not UTF-8 text (line 1): it may be a DOS text in "
                  "code page 437; to build it as one: oskiver-db build --truncate --code-page "
                  "437 'my dos.txt' DOS.DAT\n"
                  "oskiver-db: 2 lines refused; DOS.DAT not written\n"),
                 (b"plain\r\n\x1a", (),
                  "oskiver-db: my dos.txt:2: column 1: control character U+001A is not text\n"
                  "oskiver-db: my dos.txt:2: a byte 26 ends a DOS text: it may be a DOS text in "
                  "code page 437; to build it as one: oskiver-db build --code-page 437 "
                  "'my dos.txt' DOS.DAT\n"
                  "oskiver-db: 1 line refused; DOS.DAT not written\n")]
        if HOST == "wine":
            cases = [(text, options, stderr.replace("'my dos.txt'", '"my dos.txt"'))
                     for text, options, stderr in cases]
        for text, options, stderr in cases:
            with self.subTest(text=text):
                self.write("my dos.txt", text)
                result = self.run_db("build", *options, "my dos.txt", "DOS.DAT")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), stderr)
                self.assertEqual(self.entries(), ["my dos.txt"])
                # The command it gives builds the text.
                done = self.run_db("build", *options, "--code-page", "437", "my dos.txt",
                                   "DOS.DAT")
                self.assertEqual(done.returncode, 0, done.stderr)
                os.remove(self.path("DOS.DAT"))

    def test_every_refused_line_is_named_and_nothing_is_created(self):
        self.write_text("msgs.txt", "fine\n\u20ac\nfine\n" + "y" * 200 + "\n")
        result = self.run_db("build", "msgs.txt", "NEW.DAT")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(re.findall(rb"msgs\.txt:(\d+):", result.stderr), [b"2", b"4"])
        self.assertIn(b"2 lines refused; NEW.DAT not written", result.stderr)
        self.assertEqual(self.entries(), ["msgs.txt"])

    def test_truncate_cuts_long_lines_but_refuses_other_characters(self):
        long_line = "".join(chr(ord("a") + k % 26) for k in range(200))
        self.write_text("msgs.txt", "short\n" + long_line + "\n")
        result = self.run_db("build", "--truncate", "msgs.txt", "MSGS.DAT")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"oskiver-db: msgs.txt:2: cut to 160 characters\n")
        self.assertEqual(self.read("MSGS.DAT"),
                         b"short".ljust(WIDTH, b" ") + long_line[:WIDTH].encode())

        self.write_text("msgs.txt", long_line + "\u20ac\n")
        result = self.run_db("build", "msgs.txt", "MSGS.DAT", "--truncate")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"msgs.txt:1: column 201: character U+20AC", result.stderr)
        self.assertEqual(len(self.read("MSGS.DAT")), 2 * WIDTH)

    def test_a_text_without_messages_writes_nothing(self):
        for text in ("", "# only a comment\n\n", "\n\n\n"):
            with self.subTest(text=text):
                self.write_text("msgs.txt", text)
                result = self.run_db("build", "msgs.txt", "MSGS.DAT")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr,
                                 b"oskiver-db: msgs.txt holds no messages; MSGS.DAT not written\n")
                self.assertEqual(self.entries(), ["msgs.txt"])

    def test_the_largest_database_a_run_takes(self):
        # A run refuses a database of 32767 messages or more.
        for count, returncode in ((32766, 0), (32767, 1)):
            with self.subTest(count=count):
                self.write_text("msgs.txt", "".join("message %d\n" % k for k in range(count)))
                result = self.run_db("build", "msgs.txt", "BIG.DAT")
                self.assertEqual(result.returncode, returncode, result.stderr)
                # The refused build leaves the one before it in place.
                self.assertEqual(len(self.read("BIG.DAT")), 32766 * WIDTH)
                if returncode:
                    self.assertEqual(result.stderr.decode(),
                                     "oskiver-db: msgs.txt:32767: message 32767: oskiver refuses "
                                     "a database of 32767 messages or more; BIG.DAT not written\n")

    def test_a_replaced_database_keeps_its_permissions(self):
        self.skip_on_host(("wine",), "POSIX file modes: Windows keeps none")
        self.write("MSGS.DAT", b"old".ljust(WIDTH, b" "))
        os.chmod(self.path("MSGS.DAT"), 0o640)
        self.write_text("msgs.txt", "new\n")
        self.assertEqual(self.run_db("build", "msgs.txt", "MSGS.DAT").returncode, 0)
        self.assertEqual(os.stat(self.path("MSGS.DAT")).st_mode & 0o777, 0o640)
        self.assertEqual(self.read("MSGS.DAT"), b"new".ljust(WIDTH, b" "))

    def test_names_a_run_cannot_reach_are_warned_about(self):
        cases = [("MSGS.DAT", None), ("msgs.dat", None), ("TWMSGS", None),
                 ("allmessages", "oskiver reads the name 'allmessages' as 'ALLMESSA.GES'"),
                 ("msgs.text", "oskiver reads the name 'msgs.text' as 'MSGS.TEX'"),
                 ("messages.of.the.day", "oskiver cannot read a database named "
                                         "'messages.of.the.day' (Bad file name)"),
                 ("m+s.dat", "oskiver cannot read a database named 'm+s.dat' (Bad file name)")]
        self.write_text("msgs.txt", "one\n")
        for name, warning in cases:
            with self.subTest(name=name):
                result = self.run_db("build", "msgs.txt", name)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(self.read(name), b"one".ljust(WIDTH, b" "))
                # Each name a new file, also where letter case does not
                # tell names apart (Windows).
                os.remove(self.path(name))
                if warning is None:
                    self.assertEqual(result.stderr, b"")
                else:
                    self.assertTrue(result.stderr.decode().startswith(
                        "oskiver-db: warning: " + warning), result.stderr)

    def test_a_run_that_would_read_another_file_in_another_letter_case_is_warned_about(self):
        self.skip_on_host(("wine",), "Windows keeps no two names that differ only in letter case")
        self.write("twdata.dat", twdata(players(3)))
        self.write_text("new.txt", "the new message\n")
        # The files beside the new one, the database built, the file a run
        # reads (None: this one, no warning).
        cases = [(["MSGS.DAT"], "msgs.dat", "MSGS.DAT"),
                 (["Msgs.dat"], "msgs.dat", "Msgs.dat"),
                 (["MSGS.DAT"], "./msgs.dat", "MSGS.DAT"),
                 (["msgs.dat"], "MSGS.DAT", None),
                 (["OTHER.DAT"], "msgs.dat", None)]
        for beside, built, read in cases:
            with self.subTest(beside=beside, built=built):
                for name in beside:
                    self.write(name, b"the old message".ljust(WIDTH, b" "))
                result = self.run_db("build", "new.txt", built)
                self.assertEqual(result.returncode, 0, result.stderr)
                if read is None:
                    self.assertEqual(result.stderr, b"")
                else:
                    self.assertEqual(result.stderr.decode(),
                                     "oskiver-db: warning: a run given I:%s reads %s, another "
                                     "file beside it, not this one (a run reads the name in "
                                     "capitals and finds it in any letter case): build into %s "
                                     "instead, or remove %s\n" % (built, read, read, read))
                # What a run given the name posts: the warning is right.
                run = self.run_oskiver("F:1", "I:" + built)
                self.assertEqual(run.returncode, 0, run.stdout)
                posted = self.read("twsmf.dat")[-RECORD:][1:161].rstrip()
                self.assertEqual(posted, b"the old message" if read else b"the new message")
                for name in os.listdir(self.dir):
                    if name.upper().endswith(".DAT") and name != "twdata.dat":
                        os.remove(self.path(name))

    def test_every_failure_names_its_file(self):
        self.write_text("msgs.txt", "one\n")
        os.mkdir(self.path("adir"))
        cases = [(("", "MSGS.DAT"), "oskiver-db: the text's name is empty: no file has that name; "
                                    "nothing written\n"),
                 (("msgs.txt", ""), "oskiver-db: the database's name is empty: no file has that "
                                    "name; nothing written\n"),
                 (("adir", "MSGS.DAT"), "oskiver-db: adir is not a regular file"),
                 (("msgs.txt", "adir"), "oskiver-db: adir is not a regular file"),
                 (("missing.txt", "MSGS.DAT"), "oskiver-db: cannot open missing.txt: "),
                 # Windows looks at the name itself, and names the missing
                 # directory's path as not found; so does a user, and root
                 # first looks at the directory for its owner.
                 (("msgs.txt", "nodir/MSGS.DAT"),
                  "oskiver-db: cannot look at nodir/MSGS.DAT: Path not found" if HOST == "wine"
                  else "oskiver-db: cannot look at the directory of nodir/MSGS.DAT: "
                  if os.geteuid() == 0 else "oskiver-db: cannot look at nodir/MSGS.DAT: ")]
        for args, error in cases:
            with self.subTest(args=args):
                result = self.run_db("build", *args)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.decode().startswith(error), result.stderr)
        self.assertEqual(self.entries(), ["adir", "msgs.txt"])

    def test_a_full_disk_leaves_the_old_database_whole(self):
        self.skip_on_host(("wine",), "mount-namespace faults: a tmpfs mounted for the run is not "
                          "seen by the wineserver, which runs outside the namespace")
        unshare_program = self.require("unshare", "util-linux")
        old = b"old message".ljust(WIDTH, b" ") * 10
        self.write("old.dat", old)
        self.write_text("msgs.txt", "".join("message %d\n" % k for k in range(2000)))
        script = ('mount -t tmpfs -o size=64k scratch "$DISK" || exit 99\n'
                  'cp "$STAGE/old.dat" "$DISK/MSGS.DAT"\n'
                  'cd "$DISK"\n'
                  '"$@" build "$STAGE/msgs.txt" MSGS.DAT 2>"$STAGE/stderr"\n'
                  'echo $? >"$STAGE/rc"\n'
                  'ls -A >"$STAGE/entries"\n'
                  'cp MSGS.DAT "$STAGE/after.dat"\n')
        os.mkdir(self.path("disk"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISK": self.path("disk"),
               "STAGE": self.dir}
        for unshare in ([unshare_program, "-m"], [unshare_program, "-Urm"]):
            setup = subprocess.run(unshare + ["sh", "-c", script, "sh",
                                              *command(os.path.abspath(DB_BINARY))],
                                   env=env, timeout=60,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if setup.returncode == 0:
                break
        else:
            self.skip_forbidden("cannot mount a scratch file system here: %s"
                                % setup.stderr.decode(errors="replace").strip())
        self.assertEqual(self.read("rc"), b"1\n", self.read("stderr"))
        self.assertEqual(self.read("stderr"), b"oskiver-db: cannot write MSGS.DAT: No space left "
                         b"on device; MSGS.DAT left as it was\n")
        self.assertEqual(self.read("entries"), b"MSGS.DAT\n")
        self.assertEqual(self.read("after.dat"), old)


class List(DbTest):

    def test_every_code_is_shown_as_its_glyph(self):
        low = bytes(range(1, 32)) + b" ~" + bytes([127])
        high = bytes(range(128, 256))
        self.write("MSGS.DAT", low.ljust(WIDTH, b"\0") + high.ljust(WIDTH, b" ")
                   + b"\x1b[2J\x07 \0 end".ljust(WIDTH, b"\0"))
        result = self.run_db("list", "MSGS.DAT")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertPlainOutput(result.stdout)
        lines = result.stdout.decode("utf-8").split("\n")
        self.assertEqual(lines[0], "    1  " + CONTROL_GLYPHS + " ~" + DEL_GLYPH)
        self.assertEqual(lines[1], "    2  " + high.decode("cp437"))
        self.assertEqual(lines[2], "    3  \u2190[2J\u2022   end")
        self.assertEqual(lines[3:], ["3 messages in MSGS.DAT", ""])

    def test_counts_and_a_trailing_part(self):
        refused = ("no whole message: oskiver refuses the database with failure 100, "
                   "Disk read error, and posts nothing\n")
        cases = [(b"", "0 messages in DB.DAT\n" + refused),
                 (b"one".ljust(WIDTH, b" "), "    1  one\n1 message in DB.DAT\n"),
                 (b"one".ljust(WIDTH, b" ") + b"tail",
                  "    1  one\n1 message in DB.DAT\n"
                  "then 4 bytes, less than a message: oskiver never posts them\n"),
                 (b"x",
                  "0 messages in DB.DAT\n"
                  "then 1 byte, less than a message: oskiver never posts them\n" + refused),
                 (b"x" * (WIDTH - 1),
                  "0 messages in DB.DAT\n"
                  "then 159 bytes, less than a message: oskiver never posts them\n" + refused)]
        for data, expected in cases:
            with self.subTest(length=len(data)):
                self.write("DB.DAT", data)
                result = self.run_db("list", "DB.DAT")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode(), expected)

    def test_files_that_cannot_be_listed(self):
        os.mkdir(self.path("adir"))
        os.mkfifo(self.path("fifo"))
        cases = [("missing.dat", "cannot open missing.dat: " + NO_SUCH_FILE),
                 ("adir", "adir is not a regular file"),
                 ("fifo", "fifo is not a regular file")]
        for name, error in cases:
            with self.subTest(name=name):
                result = self.run_db("list", name)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode(), "oskiver-db: " + error + "\n")
        self.assertFalse(os.path.exists(self.path("missing.dat")))

    def test_a_full_output_is_a_failure(self):
        self.write("DB.DAT", b"first".ljust(WIDTH) + b"second".ljust(WIDTH))
        cases = [("list", "DB.DAT"), ("posts", "DB.DAT"), ("--version",), ("list", "--help")]
        for args in cases:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    result = subprocess.run(command(DB_BINARY, *args), cwd=self.dir, stdout=full,
                                            stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, b"oskiver-db: cannot write the standard output\n")


class Posts(DbTest):

    POSTS = [post(b"Watch the Ferrengi", 5, 1),
             post(b"\x1b]0;owned\x07 \x82t\x82", -4, -32768, time=b"24:00:00",
                  date=b"12-31-05"),
             post(b"odd lengths", 32767, 2, lengths=(0, 8, 255))]
    SHOWN = ["post 1  to 5  from 1  on 03-07-05 at 12:00:00\n"
             "  Watch the Ferrengi\n",
             "post 2  to -4  from -32768  on 12-31-05 at 24:00:00\n"
             "  \u2190]0;owned\u2022 \u00e9t\u00e9\n",
             "post 3  to 32767  from 2  on 03-07-05 at 12:00:00"
             "  (length bytes 0, 8, 255 instead of 160, 11, 8)\n"
             "  odd lengths\n"]

    def test_every_post_and_the_last_few(self):
        self.write("twsmf.dat", b"".join(self.POSTS))
        cases = [((), self.SHOWN, "3 posts in twsmf.dat\n"),
                 (("--last", "1"), self.SHOWN[2:], "3 posts in twsmf.dat, the last 1 shown\n"),
                 (("--last=2",), self.SHOWN[1:], "3 posts in twsmf.dat, the last 2 shown\n"),
                 (("--last", "9"), self.SHOWN, "3 posts in twsmf.dat\n")]
        for args, shown, summary in cases:
            with self.subTest(args=args):
                result = self.run_db("posts", *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertPlainOutput(result.stdout)
                self.assertEqual(result.stdout.decode(), "".join(shown) + summary)

    def test_the_message_file_is_found_in_any_letter_case_or_by_name(self):
        os.mkdir(self.path("game"))
        with open(self.path("game", "TwSmF.DaT"), "wb") as f:
            f.write(self.POSTS[0] + b"\x22" * 28)
        expected = (self.SHOWN[0] + "1 post in %s\n"
                    "then 28 bytes, less than a post: the next post is written over them\n")
        result = self.run_db("posts", cwd=self.path("game"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(), expected % "TwSmF.DaT")
        result = self.run_db("posts", "game/TwSmF.DaT")
        self.assertEqual(result.stdout.decode(), expected % "game/TwSmF.DaT")

    def test_no_message_file(self):
        cases = [((), "no twsmf.dat in the current directory (in any letter case)"),
                 (("other.dat",), "cannot open other.dat: " + NO_SUCH_FILE)]
        for args, error in cases:
            with self.subTest(args=args):
                result = self.run_db("posts", *args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.decode(), "oskiver-db: " + error + "\n")
        self.assertEqual(self.entries(), [])

    def test_the_posts_of_real_runs_from_a_built_database(self):
        self.write("twdata.dat", twdata(players(10)))
        self.write_text("msgs.txt", "".join("Message number %d\n" % k for k in range(1, 26)))
        self.assertEqual(self.run_db("build", "msgs.txt", "MSGS.DAT").returncode, 0)
        # At noon of 7 March a run posts message 12 from player 1 to player 5:
        # the listing names player 5 from twdata.dat; player 1 has no name.
        for _ in range(2):
            run = self.run_oskiver("F:-4", "I:MSGS.DAT", clock=FROZEN_NOON)
            self.assertEqual(run.returncode, 0, run.stdout)
        self.assertEqual(len(self.read("twsmf.dat")), 2 * RECORD)
        result = self.run_db("posts", "--last", "1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.decode(),
                         "post 2  to 5 (Player05)  from 1  on 03-07-05 at 12:00:00\n"
                         "  Message number 12\n"
                         "2 posts in twsmf.dat, the last 1 shown\n")
        # Without the player file beside it, the numbers alone.
        os.remove(self.path("twdata.dat"))
        result = self.run_db("posts", "--last", "1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(
            b"post 2  to 5  from 1  on 03-07-05 at 12:00:00\n"), result.stdout)
        self.assertTrue(result.stdout.endswith(b"the last 1 shown\n"), result.stdout)
        # One that cannot be read is named after the count.
        os.mkdir(self.path("twdata.dat"))
        result = self.run_db("posts", "--last", "1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(b"post 2  to 5  from 1  on"), result.stdout)
        self.assertTrue(result.stdout.endswith(
            b"the last 1 shown\nno names shown: twdata.dat is not a regular file\n"),
            result.stdout)


class CommandLine(DbTest):

    def test_usage_errors_write_nothing(self):
        cases = [((), "no command given"),
                 (("frob",), "unknown command 'frob'"),
                 (("build", "msgs.txt"), "build: a file is missing"),
                 (("build", "msgs.txt", "A.DAT", "B.DAT"), "build: too many files"),
                 (("build", "--bogus", "msgs.txt", "A.DAT"), "unknown option '--bogus' for build"),
                 (("list",), "list: a file is missing"),
                 (("list", "--truncate", "A.DAT"), "unknown option '--truncate' for list"),
                 (("posts", "a", "b"), "posts: too many files"),
                 (("posts", "--last"), "--last needs a number of posts"),
                 (("posts", "--last", "0"), "--last needs a number of posts from 1 on, not '0'"),
                 (("posts", "--last=-1"), "--last needs a number of posts from 1 on, not '-1'"),
                 (("posts", "--last", "2x"), "--last needs a number of posts from 1 on, not '2x'")]
        self.write_text("msgs.txt", "one\n")
        for args, error in cases:
            with self.subTest(args=args):
                result = self.run_db(*args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                lines = result.stderr.decode().splitlines()
                self.assertEqual(lines[0], "oskiver-db: " + error)
                self.assertTrue(lines[1].startswith("usage: oskiver-db "), lines)
                self.assertEqual(self.entries(), ["msgs.txt"])

    def test_help_and_version_on_every_command(self):
        version = "oskiver-db %s\n" % project_version()
        for command in ((), ("build",), ("list",), ("posts",)):
            with self.subTest(command=command):
                helped = self.run_db(*command, "--help")
                self.assertEqual(helped.returncode, 0)
                self.assertTrue(helped.stdout.startswith(
                    b"usage: oskiver-db " + (command[0].encode() if command else b"COMMAND")))
                self.assertEqual(helped.stderr, b"")
                told = self.run_db(*command, "--version")
                self.assertEqual((told.returncode, told.stdout.decode()), (0, version))
        self.assertIn(b"--truncate", self.run_db("build", "-h").stdout)
        self.assertIn(b"--last N", self.run_db("posts", "x", "--help").stdout)
        self.assertEqual(self.entries(), [])


if __name__ == "__main__":
    unittest.main()

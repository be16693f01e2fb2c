"""oskiver-db export: a database back to the text that build reads, and
build of that text gives the same bytes; what cannot come back the same is
named with its message number, and the rest is written all the same."""
import os
import unittest

from test_db import DbTest

WIDTH = 160
HERE = os.path.dirname(os.path.abspath(__file__))
DEMO_MESSAGES = os.path.join(HERE, "..", "..", "docs", "demo-messages.txt")


def record(text: bytes, fill=b" ") -> bytes:
    return text.ljust(WIDTH, fill)


def every_code():
    """A database holding every code from 1 to 255, a blank or a '#' at the
    start of a message aside, which build reads back from text."""
    codes = bytes(c for c in range(1, 256) if c not in b" #")
    messages = [record(codes[at:at + 90] + b" #, blanks  inside") for at in range(0, len(codes), 90)]
    messages.append(record(b"  # leading blanks, then '#'"))
    messages.append(b"\xdb" * WIDTH)
    messages.append(record(b"\r\n\x1a\x0c\x08 line ends, EOF and other codes"))
    return b"".join(messages)


class Export(DbTest):

    def rebuilt(self, text: bytes) -> bytes:
        self.write("again.txt", text)
        result = self.run_db("build", "again.txt", "AGAIN.DAT")
        self.assertEqual(result.returncode, 0, result.stderr)
        data = self.read("AGAIN.DAT")
        os.remove(self.path("AGAIN.DAT"))
        return data

    def test_every_code_that_text_can_carry_comes_back_byte_for_byte(self):
        original = every_code()
        self.write("MSGS.DAT", original)
        result = self.run_db("export", "MSGS.DAT")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        self.assertPlainOutput(result.stdout)
        self.assertEqual(result.stdout.count(b"\n"), len(original) // WIDTH)
        self.assertEqual(self.rebuilt(result.stdout), original)

        # To a file: the same text, and a line that says what was written.
        to_file = self.run_db("export", "MSGS.DAT", "msgs.txt")
        self.assertEqual(to_file.returncode, 0, to_file.stderr)
        self.assertEqual(to_file.stdout,
                         b"msgs.txt: %d messages from MSGS.DAT\n" % (len(original) // WIDTH))
        self.assertEqual(self.read("msgs.txt"), result.stdout)
        self.assertEqual(self.read("MSGS.DAT"), original)

    def test_the_demo_messages_come_back_as_their_lines(self):
        with open(DEMO_MESSAGES, "rb") as f:
            text = f.read()
        self.write("demo.txt", text)
        self.assertEqual(self.run_db("build", "demo.txt", "MSGS.DAT").returncode, 0)
        result = self.run_db("export", "MSGS.DAT")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = [line.rstrip(b" \r") for line in text.split(b"\n")]
        self.assertEqual(result.stdout.split(b"\n")[:-1],
                         [line for line in lines if line and not line.startswith(b"#")])

    def test_each_kind_that_cannot_come_back_is_named_and_the_rest_written(self):
        original = (record(b"first") + record(b"#1 trader in the sector") + record(b"")
                    + bytes(WIDTH) + record(b"zero\0inside") + record(b"zero filled", b"\0")
                    + record(b"last") + b"tail")
        self.write("MSGS.DAT", original)
        result = self.run_db("export", "MSGS.DAT", "msgs.txt")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode().splitlines(), [
            "oskiver-db: MSGS.DAT: message 2 starts with '#', which build takes for a comment: "
            "not written: #1 trader in the sector",
            "oskiver-db: MSGS.DAT: message 3 holds no text, which build skips: not written",
            "oskiver-db: MSGS.DAT: message 4 holds no text, which build skips: not written",
            "oskiver-db: MSGS.DAT: message 5 holds zero bytes, which build gives back as blanks: "
            "written with blanks",
            "oskiver-db: MSGS.DAT: message 6 holds zero bytes, which build gives back as blanks: "
            "written with blanks",
            "oskiver-db: MSGS.DAT: then 4 bytes, less than a message: oskiver never posts them, "
            "and build does not give them back",
            "oskiver-db: MSGS.DAT: 4 messages written to msgs.txt; 5 messages do not come back "
            "the same"])
        self.assertEqual(self.read("msgs.txt"), b"first\nzero inside\nzero filled\nlast\n")
        self.assertEqual(self.rebuilt(self.read("msgs.txt")),
                         record(b"first") + record(b"zero inside") + record(b"zero filled")
                         + record(b"last"))

        # A trailing part alone is enough for the round trip to fail.
        self.write("MSGS.DAT", record(b"one") + b"\x1a")
        result = self.run_db("export", "MSGS.DAT")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"one\n")
        self.assertIn(b"1 message written to the standard output; the part after the last "
                      b"message does not come back", result.stderr)

    def test_a_dos_text_comes_back_byte_for_byte_both_ways(self):
        # Every code but CR, LF and 26, zero bytes too, and a record filled
        # with zero bytes: database, DOS text, the same database.
        codes = bytes(c for c in range(256) if c not in b" #\r\n\x1a")
        original = (b"".join(record(codes[at:at + 90] + b" # inside") for at in range(0, 252, 90))
                    + record(b"zero filled", b"\0") + bytes(WIDTH) + b"\xdb" * WIDTH)
        self.write("MSGS.DAT", original)
        result = self.run_db("export", "--code-page", "437", "MSGS.DAT", "dos.txt")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual((result.stdout, result.stderr), (b"dos.txt: 6 messages from MSGS.DAT\n", b""))
        text = self.read("dos.txt")
        self.assertEqual(text.count(b"\r\n"), 6)
        self.assertTrue(text.endswith(b"\xdb\r\n"))
        rebuilt = self.run_db("build", "--code-page", "437", "dos.txt", "AGAIN.DAT")
        self.assertEqual(rebuilt.returncode, 0, rebuilt.stderr)
        self.assertEqual(self.read("AGAIN.DAT"), original)

        # A DOS text as a DOS editor keeps it: text, the same text again.
        canonical = b"Hello \x82t\xe9\r\n  \xc9\xcd\xbb box\r\n\x01 smile\r\n"
        self.write("canon.txt", canonical)
        built = self.run_db("build", "--code-page", "437", "canon.txt", "CANON.DAT")
        self.assertEqual(built.returncode, 0, built.stderr)
        exported = self.run_db("export", "--code-page", "437", "CANON.DAT")
        self.assertEqual((exported.returncode, exported.stderr), (0, b""))
        self.assertEqual(exported.stdout, canonical)

    def test_a_message_that_cannot_be_a_line_of_a_dos_text_is_named_and_left_out(self):
        self.write("MSGS.DAT", record(b"first") + record(b"two\r\nlines") + record(b"eof\x1a")
                   + record(b"# comment") + record(b"") + record(b"last"))
        result = self.run_db("export", "--code-page", "437", "MSGS.DAT")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"first\r\nlast\r\n")
        self.assertEqual(result.stderr.decode().splitlines(), [
            "oskiver-db: MSGS.DAT: message 2 holds CR, LF or byte 26, which end a line of a DOS "
            "text: not written: two\u266a\u25d9lines",
            "oskiver-db: MSGS.DAT: message 3 holds CR, LF or byte 26, which end a line of a DOS "
            "text: not written: eof\u2192",
            "oskiver-db: MSGS.DAT: message 4 starts with '#', which build takes for a comment: "
            "not written: # comment",
            "oskiver-db: MSGS.DAT: message 5 holds no text, which build skips: not written",
            "oskiver-db: MSGS.DAT: 2 messages written to the standard output; 4 messages do not "
            "come back the same"])

    def test_what_is_not_exported(self):
        os.mkdir(self.path("adir"))
        self.write("EMPTY.DAT", b"")
        self.write("NOTEXT.DAT", record(b"") + record(b"# only a comment"))
        self.write("MSGS.DAT", record(b"one"))
        with open(self.path("HUGE.DAT"), "wb") as f:
            f.truncate(32767 * WIDTH)
        cases = [(("missing.dat",), "oskiver-db: cannot open missing.dat: "),
                 (("adir",), "oskiver-db: adir is not a regular file; nothing written"),
                 (("EMPTY.DAT", "out.txt"),
                  "oskiver-db: EMPTY.DAT holds no message that a text gives back; nothing written"),
                 (("NOTEXT.DAT", "out.txt"),
                  "oskiver-db: NOTEXT.DAT holds no message that a text gives back; nothing written"),
                 (("HUGE.DAT", "out.txt"),
                  "oskiver-db: HUGE.DAT: 32767 messages: oskiver refuses a database of 32767 "
                  "messages or more, and build makes none; nothing written"),
                 (("MSGS.DAT", "MSGS.DAT"),
                  "oskiver-db: MSGS.DAT is the database itself; nothing written"),
                 (("MSGS.DAT", "./MSGS.DAT"),
                  "oskiver-db: ./MSGS.DAT is the database itself; nothing written")]
        for args, error in cases:
            with self.subTest(args=args):
                result = self.run_db("export", *args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertIn(error, result.stderr.decode())
        self.assertEqual(self.entries(), ["EMPTY.DAT", "HUGE.DAT", "MSGS.DAT", "NOTEXT.DAT", "adir"])
        self.assertEqual(self.read("MSGS.DAT"), record(b"one"))

    def test_a_text_file_replaced_keeps_the_old_one_until_done(self):
        self.write("MSGS.DAT", record(b"new one"))
        self.write("msgs.txt", b"old text\n")
        result = self.run_db("export", "MSGS.DAT", "msgs.txt")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read("msgs.txt"), b"new one\n")
        self.assertEqual(self.entries(), ["MSGS.DAT", "msgs.txt"])

    def test_help_and_usage(self):
        helped = self.run_db("export", "--help")
        self.assertEqual(helped.returncode, 0)
        self.assertTrue(helped.stdout.startswith(
            b"usage: oskiver-db export [--code-page 437] DATABASE [TEXTFILE]\n"))
        for args in (("export",), ("export", "a", "b", "c")):
            self.assertEqual(self.run_db(*args).returncode, 2)


if __name__ == "__main__":
    unittest.main()

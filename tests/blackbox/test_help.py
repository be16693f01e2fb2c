"""oskiver --help and --version: answered only when the program's one
argument is exactly that word; every other command line, however near, is a
run's and is read as one (without I: it is refused, as ever)."""
import os
import re
import unittest

from harness import HOST, GameTest

REFUSAL = b"Invalid Command Line! Please read the Instructions!!\r\n"


def shown_sender(args):
    """The sender a run shows for these arguments: columns 3 to 5 of the
    command line in capitals, up to a blank.  Windows takes the command tail
    as Wine builds it, an argument holding a blank, or an empty one, in
    double quotes."""
    if HOST == "wine":
        tail = " ".join('"%s"' % a if a == "" or " " in a else a for a in args)
    else:
        tail = " ".join(args)
    line = tail.lstrip(" ").upper()
    return line[2:5].split(" ")[0].encode()


def project_version():
    top = os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")
    with open(top) as f:
        return re.search(r"project\(oskiver VERSION (\S+)", f.read()).group(1)


class HelpAndVersion(GameTest):

    def test_the_exact_words_alone_answer_and_nothing_else_is_done(self):
        self.game()
        before = self.snapshot()
        helped = self.run_oskiver("--help")
        self.assertEqual(helped.returncode, 0, helped.stdout)
        text = helped.stdout.decode("ascii")
        self.assertTrue(text.startswith("usage: oskiver F:SENDER I:DATABASE\n"), text)
        for part in ("twdata.dat", "twsmf.dat", "Exit codes", "man oskiver", "oskiver.txt"):
            self.assertIn(part, text)
        told = self.run_oskiver("--version")
        self.assertEqual((told.returncode, told.stdout), (0, b"oskiver %s\n" % project_version().encode()))
        for result in (helped, told):
            self.assertEqual(result.stderr, b"")
        self.assertEqual(self.snapshot(), before, "--help or --version touched the game")

    def test_an_answer_that_cannot_be_written_fails_with_the_reason(self):
        # A full device takes no byte of the answer: the exit code says so,
        # and the standard error why.
        self.game()
        before = self.snapshot()
        for word in ("--help", "--version"):
            with self.subTest(word=word):
                with open("/dev/full", "wb") as full:
                    result = self.run_oskiver(word, stdout=full)
                self.assertEqual((result.returncode, result.stderr),
                                 (1, b"oskiver: cannot write the standard output\n"))
        self.assertEqual(self.snapshot(), before)

    def test_every_other_line_is_read_as_a_run_without_i(self):
        # The sender shown is columns 3 to 5 of the line in capitals.
        cases = [("--HELP",), ("--help", "x"), (" --help",), ("-h",), ("--Version",),
                 ("--help", ""), ("/?",), ("--version", "--help")]
        self.assertEqual(shown_sender(("--help", "x")), b"HEL")
        self.game()
        before = self.snapshot()
        for args in cases:
            with self.subTest(args=args):
                result = self.run_oskiver(*args)
                self.assertEqual(result.returncode, 2, result.stdout)
                self.assertEqual(result.stdout, shown_sender(args) + b"\r\n" + REFUSAL)
                self.assertEqual(self.snapshot(), before)


if __name__ == "__main__":
    unittest.main()

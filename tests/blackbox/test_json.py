"""--json of posts, players, next and log, read back with Python's json
module: one document ("format": 1) on standard output, or for log one object
a line in place of the dated line; each field the value the text form shows,
numbers as numbers, a name null where twdata.dat names no one, the text the
UTF-8 string the text form shows."""
import json
import os
import re
import struct
import unittest

from harness import RECORD, database, players, twdata
from test_db import DbTest
from test_players import PLAYER_FILES, glyphs
import test_log

MESSAGES = [b"Message number %d" % k for k in range(1, 26)]


def post_record(text, recipient, sender, time=b"12:00:01", date=b"03-07-05", lengths=(160, 11, 8)):
    """A post of twsmf.dat, field by field."""
    return (bytes([lengths[0]]) + text.ljust(160) + struct.pack("<hh", recipient, sender) +
            bytes([lengths[1]]) + time.ljust(11) + bytes([lengths[2]]) + date.ljust(8))


TEXT_POST = re.compile(r"post (?P<number>\d+)  to (?P<recipient>-?\d+)(?: \((?P<recipient_name>.*?)\))?"
                       r"  from (?P<sender>-?\d+)(?: \((?P<sender_name>.*?)\))?  on (?P<date>.*?) "
                       r"at (?P<time>.*?)(?:  \(length bytes (?P<lengths>[\d, ]+) instead of .*\))?\n"
                       r"  (?P<text>.*)\n")


class Json(DbTest):

    def json_of(self, *args):
        """The one JSON document of a command that must succeed, and the
        text form's output of the same command line without --json."""
        result = self.run_db(*args, "--json")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertTrue(result.stdout.endswith(b"\n"))
        document = json.loads(result.stdout.decode("utf-8"))
        self.assertEqual(document["format"], 1)
        text = self.run_db(*args)
        self.assertEqual(text.returncode, 0, text.stderr)
        return document, text.stdout.decode("utf-8").replace("\r\n", "\n")

    def test_posts(self):
        # Senders 0 and 1 and a recipient past the players have no name; a
        # text with quotes, a backslash, code page 437 letters and codes; odd
        # length bytes; a part of a post after the last.
        names = players(10)
        names[2] = b'Caf\x82 "Q"'
        self.put({"twdata.dat": twdata(names),
                  "twsmf.dat": post_record(b'say "hi" \\ \x82\x1b\x7f', 4, 0) +
                  post_record(b"to the last", 10, 1, time=b"24:00:00") +
                  post_record(b"nobody", 11, 3, lengths=(12, 11, 8)) + b"\x33" * 50})
        document, text = self.json_of("posts")
        shown = [m.groupdict() for m in TEXT_POST.finditer(text)]
        self.assertEqual(len(shown), 3, text)
        self.assertEqual(len(document["posts"]), 3)
        for post, line in zip(document["posts"], shown):
            with self.subTest(number=post["number"]):
                for field in ("number", "recipient", "sender"):
                    self.assertIsInstance(post[field], int)
                    self.assertEqual(post[field], int(line[field]))
                for field in ("recipient_name", "sender_name", "date", "time", "text"):
                    self.assertEqual(post[field], line[field], field)
                lengths = [int(n) for n in line["lengths"].split(", ")] if line["lengths"] else [160, 11, 8]
                self.assertEqual(post["length_bytes"], lengths)
        self.assertEqual(document["posts"][0]["text"], 'say "hi" \\ \u00e9\u2190\u2302')
        self.assertEqual(document["posts"][0]["recipient_name"], 'Caf\u00e9 "Q"')
        self.assertEqual([p["sender_name"] for p in document["posts"]], [None, None, "Player03"])
        self.assertEqual(document["posts"][2]["recipient_name"], None)
        self.assertEqual(document["posts"][1]["time"], "24:00:00")
        self.assertEqual({k: document[k] for k in ("file", "count", "shown", "partial_bytes",
                                                   "full", "no_names")},
                         {"file": "twsmf.dat", "count": 3, "shown": 3, "partial_bytes": 50,
                          "full": False, "no_names": None})

        document, _ = self.json_of("posts", "--last", "1")
        self.assertEqual(([p["number"] for p in document["posts"]], document["shown"]), ([3], 1))
        # Without twdata.dat the numbers alone; with an empty message file none.
        os.remove(self.path("twdata.dat"))
        document, _ = self.json_of("posts")
        self.assertEqual({p["recipient_name"] for p in document["posts"]}, {None})
        self.write("twsmf.dat", b"")
        document, _ = self.json_of("posts")
        self.assertEqual((document["posts"], document["count"]), ([], 0))

    def test_players(self):
        self.write("MSGS.DAT", database([b"one"]))
        for what, data, names in PLAYER_FILES:
            with self.subTest(what):
                self.write("twdata.dat", data)
                document, text = self.json_of("players")
                self.assertEqual(document["players"],
                                 [{"number": k, "name": glyphs(n)} for k, n in enumerate(names, 2)])
                lines = text.split("\n")
                self.assertEqual(document["player_count"], len(names) + 1)
                self.assertIn("player count %d in twdata.dat" % document["player_count"], text)
                self.assertEqual(document["list_end"], lines[-2])
                self.assertEqual(document["file"], "twdata.dat")
        self.write("twdata.dat", twdata(players(11)))
        document, _ = self.json_of("players")
        self.assertEqual((document["recipients"], document["random_senders"]),
                         ({"first": 2, "last": 10}, {"first": 0, "last": 10}))
        self.write("twdata.dat", twdata([b"Ajax"]))
        document, _ = self.json_of("players")
        self.assertEqual((document["recipients"], document["random_senders"]),
                         ({"first": 2, "last": 2}, {"first": 0, "last": 1}))

    def test_next(self):
        self.put({"twdata.dat": twdata(players(10)), "MSGS.DAT": database(MESSAGES)})
        for sender, name in (("F:0", None), ("F:1", None), ("F:6", "Player06")):
            with self.subTest(sender=sender):
                document, text = self.json_of("next", sender, "I:MSGS.DAT", "--at",
                                              "2026-03-07 12:17:00.50")
                fields = dict(re.findall(r"^(\w+) +(.*)$", text, re.M))
                message = re.match(r"(\d+) of (\d+): (.*)", fields["message"])
                recipient = re.match(r"(\d+) (.*)", fields["recipient"])
                self.assertEqual((document["message"], document["message_count"], document["text"]),
                                 (int(message[1]), int(message[2]), message[3]))
                self.assertEqual((document["recipient"], document["recipient_name"]),
                                 (int(recipient[1]), recipient[2]))
                self.assertEqual((document["sender"], document["sender_name"]),
                                 (int(sender[2:]), name))
                self.assertEqual(fields["stored"], "time %s, date %s" % (document["stored_time"],
                                                                           document["stored_date"]))
                self.assertEqual((document["at"], document["date"], document["clock_now"],
                                  document["run"]),
                                 ("12:17:00.50", "2026-03-07", False,
                                  "oskiver %s I:MSGS.DAT" % sender))

        document, text = self.json_of("next", "F:-4", "I:MSGS.DAT", "--at", "12:17", "--day",
                                      "--every", "30")
        lines = [line for line in text.split("\n") if re.match(r"\d\d:\d\d:\d\d\.\d\d  ", line)]
        self.assertEqual(len(document["runs"]), len(lines))
        self.assertEqual(len(lines), 48)
        self.assertEqual(document["every_minutes"], 30)
        for run, line in zip(document["runs"], lines):
            told = "%s  message %d to %d%s from %d%s" % (
                run["at"], run["message"], run["recipient"],
                " " + run["recipient_name"] if run["recipient_name"] is not None else "",
                run["sender"], " " + run["sender_name"] if run["sender_name"] is not None else "")
            if run["repeats"]:
                told += " (the same %s as at %s)" % (run["repeats"]["kind"], run["repeats"]["at"])
            self.assertEqual(line, told + ": " + run["text"])
            # Senders 0 and 1 are named by no one.
            self.assertEqual(run["sender_name"] is None, run["sender"] in (0, 1))


class LogJson(test_log.LogTest):
    """log --json: the run's output passed on as it is, then one JSON
    object on a line of its own."""

    def logged(self, run_args, log_args=("--json",)):
        run_code, run_output, result = self.pipeline(run_args, log_args)
        self.assertEqual((result.returncode, result.stderr), (run_code, b""))
        self.assertTrue(result.stdout.startswith(run_output))
        line = result.stdout[len(run_output):]
        self.assertTrue(line.endswith(test_log.LINE_END.encode()), line)
        self.assertNotIn(b"\n", line[:-1])
        document = json.loads(line.decode("utf-8"))
        self.assertEqual((document["format"], document["at"], document["exit_code"]),
                         (1, test_log.STAMP, run_code))
        return document, run_output

    def test_a_post_a_failure_and_a_refusal(self):
        self.lay_game()
        document, _ = self.logged(("F:-4", "I:MSGS.DAT"))
        self.assertEqual(document, {"format": 1, "at": test_log.STAMP, "exit_code": 0,
                                    "outcome": "posted", "message": 8, "recipient": 4,
                                    "recipient_name": "Caf\u00e9", "sender": 6,
                                    "sender_name": "Hal\u2190", "text": "Message number 8",
                                    "no_names": None, "no_text": None})
        document, run_output = self.logged(("F:-4", "I:NOPE.DAT"))
        report = run_output.rstrip(b"\r\n").rsplit(b"\r\n", 1)[-1].decode("latin-1")
        self.assertEqual({k: document[k] for k in ("exit_code", "outcome", "failure",
                                                   "failure_message", "file", "report", "fix")},
                         {"exit_code": 2, "outcome": "failed", "failure": 2,
                          "failure_message": "File not found", "file": "NOPE.DAT",
                          "report": report,
                          "fix": test_log.check_fix(self.dir, "database I:NOPE.DAT: ",
                                                    "--database", "NOPE.DAT")})
        document, _ = self.logged(("F:-4",))
        self.assertEqual((document["outcome"], document["exit_code"]), ("refused", 2))

    def test_names_unknown_and_to_a_file(self):
        # A sender of no name, and the database gone before log looks.
        self.lay_game()
        document, _ = self.logged(("F:1", "I:MSGS.DAT"))
        self.assertEqual((document["sender"], document["sender_name"]), (1, None))
        # --to: the output and the object appended to the file.
        run_code, run_output, result = self.pipeline(("F:-4", "I:MSGS.DAT"),
                                                     ("--to", "oskiver.log", "--json"))
        self.assertEqual((run_code, result.returncode, result.stdout, result.stderr),
                         (0, 0, b"", b""))
        logged = self.read("oskiver.log")
        self.assertTrue(logged.startswith(run_output))
        document = json.loads(logged[len(run_output):].decode("utf-8"))
        self.assertEqual((document["outcome"], document["message"], document["text"]),
                         ("posted", 8, "Message number 8"))


if __name__ == "__main__":
    unittest.main()

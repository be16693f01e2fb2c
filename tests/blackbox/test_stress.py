"""Many whole runs of the binary on random command lines and random small game
files: every run ends with a known exit code, a failure prints a well-formed
report, no run hangs, and no file is left worse than the run found it.

The seed is printed; OSKIVER_STRESS_SEED=<seed> repeats a run of this test
exactly, and OSKIVER_STRESS_RUNS changes the number of runs (2,000)."""
import collections
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import BINARY, HOST, RECORD, command, report_line

RUNS = int(os.environ.get("OSKIVER_STRESS_RUNS", "2000"))
SECONDS_PER_RUN = 20

FAILURES = {
    5: "Illegal function call", 6: "Overflow", 13: "Type mismatch", 24: "Device timeout",
    25: "Device fault", 27: "Out of paper", 52: "Bad file name or number",
    54: "Bad file mode", 57: "Device I/O error", 61: "Disk full", 63: "Bad record number",
    64: "Bad file name", 67: "Too many files", 68: "Device unavailable",
    70: "Permission denied", 71: "Disk not ready", 72: "Disk-media error",
    75: "Path/File access error", 76: "Path not found", 100: "Disk read error",
}
DONE = b"Done!\r\n"
REFUSAL = b"Invalid Command Line! Please read the Instructions!!\r\n"

SENDERS = [b"-4", b"7", b"0", b"-1", b"32767", b"4E4", b"1.5", b"%", b"1%", b"&H",
           b"&HFFFF", b"&O7", b"1D9", b"  3", b"\t9", b"-", b"E", b"99999"]
NAMES = [b"MSGS.DAT", b"msgs.dat", b"A B.DAT", b"LONGFILENAME.TXT", b"X.DAT.BAK", b".M",
         b"TWSMF.DAT", b"twdata.dat", b".", b"", b"SCRN:", b"LPT1: BIN", b"LPT2:x", b"KYBD:",
         b"PIPE:", b"COM1:", b"Q:MSGS.DAT", b"DB", b"M*.DAT", b"A.DAT I:B.DAT"]


ALPHABET = bytes(b for b in range(1, 256) if b not in b"/\\")


def random_bytes(rng, most):
    """Bytes 1 to 255 without a slash, backslash or "..", so that no name
    taken from them leaves the run's directory."""
    data = bytes(rng.choices(ALPHABET, k=rng.randint(0, most)))
    while b".." in data:
        data = data.replace(b"..", b".")
    return data


def name_bytes(rng, most):
    """Mostly the characters of ordinary file names, now and then any bytes."""
    if rng.random() < 0.2:
        return random_bytes(rng, most)
    data = bytes(rng.choices(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcxyz0123456789 -_~!#$",
                             k=rng.randint(1, most)))
    if rng.random() < 0.6:
        at = rng.randint(0, min(8, len(data)))
        data = data[:at] + b"." + data[at:]
    return data


def mutate(rng, text):
    """Random bytes, blanks and "I:" put in at random places."""
    for _ in range(rng.choice([0, 0, 1, 2, 4])):
        at = rng.randint(0, len(text))
        piece = rng.choice([random_bytes(rng, 3), b" ", b"  ", b"I:", b"i:", b"\r"])
        text = text[:at] + piece + text[at:]
    while b".." in text:
        text = text.replace(b"..", b".")
    return text


def command_line(rng):
    """The arguments of a run, and the database name meant by them."""
    name = rng.choice(NAMES + [name_bytes(rng, 14)] * 10)
    if rng.random() < 0.1:
        line = random_bytes(rng, 60)
    else:
        line = (rng.choice([b"F:", b"f:", b"", b"XY", b"I:"]) + rng.choice(SENDERS + [random_bytes(rng, 4)])
                + rng.choice([b" ", b"", b"  "]) + rng.choice([b"I:", b"i:"] * 4 + [b"I "]) + name)
    line = mutate(rng, line)
    if rng.random() < 0.5:
        return line.split(b" "), name
    return [line], name


def name_blocks(rng, count, stop=True, whole=False):
    """Blocks 2 on of a twdata.dat with `count` names, random length bytes
    among them unless `whole`, then the entry that ends the list if `stop`."""
    data = bytearray(rng.choice([bytes(252), random_bytes(rng, 252).ljust(252, b"\0")]))
    for _ in range(count):
        name = name_bytes(rng, 20)
        length = len(name) if whole or rng.random() < 0.9 else rng.randint(0, 255)
        data += (bytes([length]) + name.ljust(41, b" ")[:41]).ljust(126, b"\0")
    if stop:
        data += b"\x0dPlayer Record".ljust(126, b"\0")
    return bytes(data)


def game_file(rng, kind):
    """Contents for a game file, or None for none, or "dir" for a directory in
    its place."""
    roll = rng.random()
    if roll < 0.15:
        return None
    if roll < 0.2:
        return b""
    if roll < 0.23:
        return "dir"
    if kind == "twdata":
        if roll < 0.26:
            return name_blocks(rng, 260, stop=False, whole=True)  # runs past block 260
        data = name_blocks(rng, rng.randint(0, 30), stop=rng.random() < 0.8)
    elif kind == "database":
        data = b"".join(random_bytes(rng, 160).ljust(160, b" ")[:160]
                        for _ in range(rng.randint(0, 40)))
    else:
        data = rng.randbytes(RECORD * rng.randint(0, 5))
    if rng.random() < 0.3:
        data = data[:rng.randint(0, len(data))]
    if rng.random() < 0.2:
        data += random_bytes(rng, 300)
    return data


def case_spelling(rng, name):
    return bytes(c ^ 0x20 if chr(c).isalpha() and rng.random() < 0.3 else c for c in name)


def lay_down(rng, directory):
    """Random game files in the directory; gives the arguments of the run."""
    args, name = command_line(rng)
    files = {b"twdata.dat": game_file(rng, "twdata"), b"twsmf.dat": game_file(rng, "twsmf")}
    if name and name not in (b".",):
        files[name] = game_file(rng, "database")
    for file_name, contents in files.items():
        path = os.path.join(directory, case_spelling(rng, file_name))
        if HOST == "wine" and any(entry.lower() == file_name.lower()
                                  for entry in os.listdir(directory)):
            # A Windows directory never holds two names that differ only in
            # letter case: the first one laid down stands for both.
            continue
        if contents == "dir":
            os.makedirs(path, exist_ok=True)
        elif contents is not None and not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(contents)
    return args


def snapshot(directory):
    """Every entry of the directory: its bytes, or None for a directory."""
    entries = {}
    for entry in os.listdir(directory):
        path = os.path.join(directory, entry)
        if os.path.isdir(path):
            entries[entry] = None
        else:
            with open(path, "rb") as f:
                entries[entry] = f.read()
    return entries


def twsmf_entry(entries):
    """The entry the program takes for twsmf.dat: that spelling, or else the
    first in byte order of the spellings in other letter case."""
    if b"twsmf.dat" in entries:
        return b"twsmf.dat"
    found = [e for e in entries if e.lower() == b"twsmf.dat"]
    return min(found) if found else None


def faults(before, after, result):
    """What is wrong with one run: a list of texts, empty when all is well."""
    problems = []
    code = result.returncode
    text = result.stdout.decode("latin-1")
    if result.stderr:
        problems.append("wrote to the standard error: %r" % result.stderr[:2000])
    if code == 0:
        if not result.stdout.endswith(DONE):
            problems.append("exit code 0 without Done!")
    elif code == 2:
        # 2 is both the refusal of a command line without I: and the failure
        # of a file that is not there; neither changes anything.
        if not (result.stdout.endswith(REFUSAL)
                or re.search(report_line("File not found") + r"\Z", text)):
            problems.append("exit code 2 without the refusal or a report of a missing file")
        if after != before:
            problems.append("exit code 2 changed the directory")
    elif code in FAILURES:
        if not re.search(report_line(FAILURES[code]) + r"\Z", text):
            problems.append("no well-formed report for %d at the end of %r" % (code, text[-300:]))
    else:
        problems.append("exit code %d after %r" % (code, text[-300:]))

    name = twsmf_entry(before) or twsmf_entry(after)
    old = before.get(name) or b""
    new = after.get(name) or b""
    if old != new:
        kept = RECORD * (len(old) // RECORD)
        if code != 0:
            problems.append("twsmf.dat changed in a run that did not post")
        if len(new) != kept + RECORD or new[:kept] != old[:kept]:
            problems.append("twsmf.dat went from %d to %d bytes, not one record behind "
                            "the last whole one" % (len(old), len(new)))
    elif code == 0:
        problems.append("Done! without a record in twsmf.dat")

    for entry, contents in after.items():
        if entry == name:
            continue
        if entry in before:
            if before[entry] != contents:
                problems.append("%r changed" % entry)
        else:
            # The run makes no file but the game's message file.
            problems.append("%r was created" % entry)
    problems += ["%r is gone" % entry for entry in before if entry not in after]
    return problems


class Stress(unittest.TestCase):

    def test_random_runs_end_well_and_leave_files_whole(self):
        seed = int(os.environ.get("OSKIVER_STRESS_SEED") or random.SystemRandom().randrange(2**32))
        print("stress: seed %d (OSKIVER_STRESS_SEED=%d repeats it), %d runs"
              % (seed, seed, RUNS), file=sys.stderr, flush=True)
        root = tempfile.mkdtemp(prefix="oskiver-stress-")
        binary = os.path.abspath(BINARY)
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TZ": "UTC", "LANG": "C"}

        def one_run(index):
            rng = random.Random("%d/%d" % (seed, index))
            directory = os.path.join(root, str(index)).encode()
            os.mkdir(directory)
            args = lay_down(rng, directory)
            before = snapshot(directory)
            try:
                result = subprocess.run(command(binary.encode(), *args), cwd=directory,
                                        env=environment, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        timeout=SECONDS_PER_RUN,
                                        start_new_session=True)
            except subprocess.TimeoutExpired:
                return index, args, ["still running after %d s" % SECONDS_PER_RUN], None
            problems = faults(before, snapshot(directory), result)
            if not problems:
                shutil.rmtree(directory)
            return index, args, problems, result.returncode

        try:
            # Two more runs than the CPUs this process may use.
            workers = min(32, len(os.sched_getaffinity(0)) + 2)
            with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
                outcomes = list(pool.map(one_run, range(RUNS)))
            codes = collections.Counter(o[3] for o in outcomes)
            print("stress: exit codes " + ", ".join("%s: %d" % item for item in sorted(
                codes.items(), key=lambda item: -1 if item[0] is None else item[0])),
                file=sys.stderr)
            bad = [o for o in outcomes if o[2]]
            if bad:
                self.fail("seed %d: %d of %d runs went wrong (their directories are kept "
                          "in %s):\n%s" % (seed, len(bad), RUNS, root, "\n".join(
                              "run %d %r: %s" % (index, args, "; ".join(problems))
                              for index, args, problems, _ in bad[:10])))
            shutil.rmtree(root)
        except BaseException:
            print("stress: the failed runs' directories are kept in %s" % root, file=sys.stderr)
            raise


if __name__ == "__main__":
    unittest.main()

"""Every system call of a run, made to fail in turn.

One completed run of the built binary is traced with `strace -f -k`; from the
program's first own call on, each call of the trace becomes a set of cases:
the same run again, in a fresh game directory, with strace making that one
call (its N-th of that name) fail with an error the call can really return,
or, for reads and writes, come back short.  Each case must end cleanly: no
signal, no hang, exit code 0 only with exactly one new whole record in the
game's message file, a failure's exit code equal to the number of the
failure report it writes, the message file unchanged or one whole record
longer, and the other files as they were.  A few of the cases run again in
a real terminal (tmux), which must be given back as it was.  `oskiver-db
build` is put through the same: its old database stays whole or is replaced
whole by the new one, and no temporary file is left behind.

The start of the program in the trace: the first call whose stack (strace -k)
holds a frame of the binary's own file.  The calls before it are the dynamic
loader's and libfaketime's start-up, which run before any of the program's
code and whose failure is no run of the program at all.

    python3 test_fault_matrix.py lay DIRECTORY FIXTURE

lays down a fixture's files, for the reproduction commands the test prints.
"""
import concurrent.futures
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from harness import BINARY, RECORD, database, faketime_library, parse_record, players, twdata

DB_BINARY = os.environ.get("OSKIVER_DB") or os.path.join(
    os.path.dirname(os.path.abspath(BINARY)), "oskiver-db")
HERE = os.path.abspath(__file__)
FROZEN_CLOCK = "2026-03-07 12:00:00"
ARGS = ("F:-4", "I:MSGS.DAT")
CASE_SECONDS = 20  # a lock wait of 5 seconds is a run's own; 20 is a hang
WORKERS = os.cpu_count() or 2

# The failure report's messages and their numbers: every number a run can end with.
FAILURE_NUMBERS = {
    "Illegal function call": 5,
    "Overflow": 6,
    "Type mismatch": 13,
    "Device timeout": 24,
    "Device fault": 25,
    "Out of paper": 27,
    "Bad file name or number": 52,
    "Bad file mode": 54,
    "Device I/O error": 57,
    "Disk full": 61,
    "Bad record number": 63,
    "Bad file name": 64,
    "Too many files": 67,
    "Device unavailable": 68,
    "Permission denied": 70,
    "Disk not ready": 71,
    "Disk-media error": 72,
    "Path/File access error": 75,
    "Path not found": 76,
    "Unprintable error": 255,
}
REPORT = re.compile(rb"\r\n([ -~]+?) in module OSKV     at address [0-9A-F]{4}:[0-9A-F]{4}\r\n")

# The errors each call can really return, by call; for fcntl and openat the
# errors depend on what the call asks for (see faults_for).
READ_ERRORS = ("EIO", "EINTR", "EAGAIN")
WRITE_ERRORS = ("EIO", "ENOSPC", "EDQUOT", "EFBIG", "EINTR", "EAGAIN")
STAT_ERRORS = ("EIO", "ENOMEM", "EACCES")
ERRORS = {
    "read": READ_ERRORS, "pread64": READ_ERRORS, "readv": READ_ERRORS, "preadv": READ_ERRORS,
    "write": WRITE_ERRORS, "pwrite64": WRITE_ERRORS, "writev": WRITE_ERRORS,
    "pwritev": WRITE_ERRORS,
    "newfstatat": STAT_ERRORS, "fstat": STAT_ERRORS, "stat": STAT_ERRORS,
    "lstat": STAT_ERRORS, "statx": STAT_ERRORS,
    "getdents64": ("EIO", "EACCES"),
    "ftruncate": ("EIO", "EPERM", "EFBIG", "EINTR"),
    "close": ("EIO", "EINTR", "ENOSPC", "EDQUOT"),
    "fsync": ("EIO", "ENOSPC", "EDQUOT"), "fdatasync": ("EIO", "ENOSPC", "EDQUOT"),
    "rename": ("EACCES", "EPERM", "EROFS", "ENOSPC", "EDQUOT", "EIO", "EBUSY"),
    "renameat": ("EACCES", "EPERM", "EROFS", "ENOSPC", "EDQUOT", "EIO", "EBUSY"),
    "renameat2": ("EACCES", "EPERM", "EROFS", "ENOSPC", "EDQUOT", "EIO", "EBUSY"),
    "unlink": ("EACCES", "EPERM", "EROFS", "EIO", "EBUSY"),
    "unlinkat": ("EACCES", "EPERM", "EROFS", "EIO", "EBUSY"),
    "fchmod": ("EPERM", "EROFS", "EIO"),
    "ioctl": ("EIO",),
    "dup": ("EMFILE",), "dup2": ("EBADF", "EBUSY", "EINTR", "EMFILE"),
    "dup3": ("EBADF", "EBUSY", "EINTR", "EMFILE"),
    # brk is not here: the kernel never fails it with an error code (it
    # gives back the old break), and an injected one misleads the C library.
    "mmap": ("ENOMEM",),
    "clock_gettime": ("EINVAL", "EOVERFLOW"), "gettimeofday": ("EINVAL",),
    "nanosleep": ("EINTR",), "clock_nanosleep": ("EINTR",),
    "poll": ("EINTR", "ENOMEM"), "ppoll": ("EINTR", "ENOMEM"),
    "pselect6": ("EINTR", "ENOMEM"), "select": ("EINTR", "ENOMEM"),
}
OPEN_ERRORS = ("EACCES", "EPERM", "EMFILE", "ENFILE", "ENOMEM", "EIO")
LOCK_COMMANDS = ("F_SETLK", "F_SETLKW", "F_OFD_SETLK", "F_OFD_SETLKW")
LOCK_ERRORS = ("ENOLCK", "EAGAIN", "EACCES", "EINTR", "EINVAL")
# A lock is also refused for good (this and every later fcntl fails): a lock
# held elsewhere must end the run, never let it go on unlocked.
HELD_LOCK_FAULTS = ("error=EAGAIN", "error=EACCES")
PERSISTENT_LOCK_FAULTS = HELD_LOCK_FAULTS + ("error=ENOLCK", "error=EINTR", "error=EINVAL")
SHORT_CALLS = ("read", "pread64", "write", "pwrite64")
READ_CALLS = ("read", "pread64", "readv", "preadv")


def faults_for(call, args, result):
    """The faults a traced call is given: strace's inject forms, each an
    error=ERRNO or a short result retval=K."""
    if call in ("openat", "open"):
        faults = list(OPEN_ERRORS)
        writes = re.search(r"O_WRONLY|O_RDWR|O_CREAT", args)
        if writes:
            faults.append("EROFS")
        if "O_CREAT" in args:
            faults += ["ENOSPC", "EDQUOT"]
        return ["error=" + e for e in faults]
    if call == "fcntl":
        command = args.split(",")[1].strip() if "," in args else ""
        if command in LOCK_COMMANDS:
            errors = LOCK_ERRORS + (("EDEADLK",) if command.endswith("W") else ())
            return ["error=" + e for e in errors]
        if command == "F_GETFD":
            return ["error=EBADF"]  # the descriptor is not open
        return []
    faults = ["error=" + e for e in ERRORS.get(call, ())]
    if call in SHORT_CALLS:
        match = re.match(r"(\d+)", result)
        if match and int(match.group(1)) > 0:
            full = int(match.group(1))
            for k in sorted({full // 2, 1, 0}, reverse=True):
                if k < full:
                    faults.append("retval=%d" % k)
    return faults


TRACE_LINE = re.compile(r"^(\d+) +(\w+)\((.*)\) += (.*)$")


def parse_trace(text, binary):
    """The calls of a `strace -f -k` trace of one process, each with its
    occurrence number among the calls of its name (counted from the very
    first, as strace's when= counts) and whether the program has started:
    from the first call with a frame of the binary's own file on."""
    binary = os.path.realpath(binary)
    calls, counts, started, current = [], {}, False, None
    for line in text.splitlines():
        if line.startswith(" > "):
            if current is not None and not started and (binary + "(") in line:
                started = True
                current["started"] = True
            continue
        current = None
        match = TRACE_LINE.match(line)
        if not match:
            continue
        pid, call, args, result = match.groups()
        if calls and pid != calls[0]["pid"]:
            continue
        counts[call] = counts.get(call, 0) + 1
        current = {"pid": pid, "call": call, "args": args, "result": result,
                   "occurrence": counts[call], "started": started}
        calls.append(current)
    return [c for c in calls if c["started"]]


def environment():
    return {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C"}


def clock_options():
    """strace options that give the traced program, and it alone, the frozen
    clock."""
    library = faketime_library()
    if library is None:
        raise unittest.SkipTest("libfaketime is not installed")
    preload = [os.environ.get("OSKIVER_PRELOAD_FIRST"), library]
    return ["-E", "LD_PRELOAD=" + " ".join(p for p in preload if p),
            "-E", "FAKETIME=" + FROZEN_CLOCK, "-E", "FAKETIME_NO_CACHE=1",
            "-E", "DONT_FAKE_MONOTONIC=1"]


# The fixtures: the game directories the cases start from.
OLD_RECORDS = b"\x11" * RECORD + b"\x22" * RECORD
MESSAGES = [b"Message number %d" % k for k in range(1, 26)]
OLD_DATABASE = b"".join((b"old message %d" % k).ljust(160, b" ") for k in range(5))
NEW_LINES = ["new message %d" % k for k in range(30)]
NEW_DATABASE = b"".join(line.encode().ljust(160, b" ") for line in NEW_LINES)
FIXTURES = {
    # A game whose database and message file are named in other letter case
    # than the run asks for, so that the run finds them by listing the
    # directory, and whose message file holds two records.
    "existing": {"twdata.dat": twdata(players(10)), "Msgs.dat": database(MESSAGES),
                 "TWSMF.DAT": OLD_RECORDS},
    # A game without a message file, which the run creates.
    "fresh": {"twdata.dat": twdata(players(10)), "MSGS.DAT": database(MESSAGES)},
    # A database to rebuild from a text file.
    "database": {"MSGS.DAT": OLD_DATABASE,
                 "msgs.txt": "".join(line + "\n" for line in NEW_LINES).encode()},
}
MESSAGE_FILE = {"existing": "TWSMF.DAT", "fresh": "twsmf.dat"}


def lay(directory, fixture):
    os.makedirs(directory, exist_ok=True)
    os.chmod(directory, 0o755)
    for name, data in FIXTURES[fixture].items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def snapshot(directory):
    seen = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                seen[name] = f.read()
        else:
            seen[name] = "not a file"
    return seen


def run_bounded(command, cwd, stdin=subprocess.DEVNULL, seconds=CASE_SECONDS):
    """Runs a command in a session of its own; (returncode, stdout, stderr,
    hung).  A hung command is killed with everything it started."""
    process = subprocess.Popen(command, cwd=cwd, env=environment(), stdin=stdin,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        out, err = process.communicate(timeout=seconds)
        return process.returncode, out, err, False
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        return process.returncode, out, err, True


def injection(case):
    return "%s:%s:when=%d%s" % (case["call"], case["fault"], case["occurrence"],
                                "+" if case.get("persistent") else "")


def case_command(case, program_args):
    return ["strace", "-f", "--seccomp-bpf", "-qq", "-o", "/dev/null",
            "-e", "trace=" + case["call"], "-e", "inject=" + injection(case),
            *program_args]


def reproduction(case, program_args):
    directory = "/tmp/oskiver-fault"
    return "rm -rf %s && python3 %s lay %s %s && cd %s && env -i %s %s" % (
        directory, shlex.quote(HERE), directory, case["fixture"], directory,
        " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in environment().items()),
        shlex.join(case_command(case, program_args)))


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return "signal %d" % number


def program_outcome(returncode, hung):
    if hung:
        return "hung"
    if returncode < 0:
        return "killed by " + signal_name(-returncode)
    return None


def whole_record(raw):
    """What is wrong with a record written by a run on the frozen clock, or
    None: the three length bytes and the time and date fields are exactly
    where a single write of one whole record puts them."""
    record = parse_record(raw)
    wrong = []
    for field, value in (("text_length", 160), ("time_length", 11), ("date_length", 8),
                         ("time", b"12:00:00   "), ("date", b"03-07-05")):
        if record[field] != value:
            wrong.append("%s %r" % (field, record[field]))
    return ", ".join(wrong) or None


def check_files(case, before, after, expected_record):
    """The record a run added to the game's message file (or None) and the
    checks the files broke."""
    broken = []
    name = MESSAGE_FILE[case["fixture"]]
    old, new = before.get(name), after.get(name)
    added = None
    if new is None:
        if old is not None:
            broken.append("%s is gone" % name)
    elif old is not None and new[:len(old)] != old:
        broken.append("%s changed in its old records" % name)
    else:
        grown = len(new) - len(old or b"")
        if grown == RECORD:
            added = new[-RECORD:]
        elif grown != 0:
            broken.append("%s grew by %d bytes, not by 0 or one whole record" % (name, grown))
    for other in sorted(set(before) | set(after)):
        if other == name:
            continue
        if other not in after:
            broken.append("%s is gone" % other)
        elif other not in before:
            broken.append("a new file %s appeared" % other)
        elif after[other] != before[other]:
            broken.append("%s changed" % other)
    if added is not None:
        wrong = whole_record(added)
        if wrong:
            broken.append("the new record is not whole: " + wrong)
        elif not (case["call"] in READ_CALLS and case["fault"].startswith("retval=")) \
                and added != expected_record:
            # Only a read that came back short can change what the run
            # picks and posts; the clock stands still.
            broken.append("the new record differs from the one of the traced run")
    return added, broken


def check_ending(case, returncode, reports, report_at_end, added):
    """The outcome of a run from its exit code and its failure reports (the
    messages), and the checks the ending broke."""
    broken = []
    if returncode == 0:
        outcome = "completed"
        if reports:
            broken.append("exit code 0 after a failure report %r" % reports[0])
        if added is None:
            broken.append("exit code 0 without a new record")
    elif not reports:
        outcome = "ended with %d and no report" % returncode
        broken.append("exit code %d without a failure report" % returncode)
    else:
        message = reports[-1]
        number = FAILURE_NUMBERS.get(message)
        outcome = "failed with %s" % (number if number is not None else repr(message))
        if added is not None:
            outcome += " after adding its record"
        if number is None:
            broken.append("a report of unknown message %r" % message)
        elif number != returncode:
            broken.append("exit code %d for a report of %d %r" % (returncode, number, message))
        if len(reports) != 1 or not report_at_end:
            broken.append("the failure report is not the one last thing written")
    if case.get("persistent") and case["fault"] in HELD_LOCK_FAULTS and returncode == 0:
        broken.append("a lock refused for good, and the run went on without it")
    return outcome, broken


def check_run(case, returncode, out, err, hung, before, after, expected_record):
    """The outcome of one run of the program and the checks it broke."""
    broken = []
    outcome = program_outcome(returncode, hung)
    if outcome:
        broken.append(outcome)
    if err.startswith(b"strace:") or b"\nstrace:" in err:
        broken.append("strace refused the case: %s" % err.decode(errors="replace").strip())
    added, wrong = check_files(case, before, after, expected_record)
    broken += wrong
    if outcome is None:
        matches = list(REPORT.finditer(out))
        outcome, wrong = check_ending(case, returncode,
                                      [m.group(1).decode("ascii") for m in matches],
                                      bool(matches) and matches[-1].end() == len(out), added)
        if wrong and err:
            wrong.append("standard error %r" % err[-300:])
        broken += wrong
    return outcome, broken


def check_build(case, returncode, out, err, hung, before, after):
    """The outcome of one `oskiver-db build` and the checks it broke."""
    broken = []
    outcome = program_outcome(returncode, hung)
    if outcome:
        broken.append(outcome)
    if err.startswith(b"strace:") or b"\nstrace:" in err:
        broken.append("strace refused the case: %s" % err.decode(errors="replace").strip())
    database_now = after.get("MSGS.DAT")
    # strace's short result reads or stores nothing: a build that goes on
    # with the rest, as it should after a real short read or write, works
    # on what the lie gave it.  After a short read the text it was given
    # still makes whole records; after a short write nothing can be asked
    # of the content.
    short = case["fault"].startswith("retval=")
    if sorted(after) != sorted(before):
        broken.append("the directory holds %s, not %s" % (sorted(after), sorted(before)))
    if after.get("msgs.txt") != before["msgs.txt"]:
        broken.append("the text file changed")
    if outcome is None:
        if returncode == 0:
            outcome = "completed"
            if short and case["call"] in READ_CALLS:
                if not isinstance(database_now, bytes) or len(database_now) % 160:
                    broken.append("exit code 0 with a database of part of a record")
            elif short:
                pass
            elif database_now != NEW_DATABASE:
                broken.append("exit code 0 without the new database")
        elif returncode == 1:
            outcome = "failed"
            if database_now == NEW_DATABASE:
                outcome = "failed after replacing the database"
            elif database_now != OLD_DATABASE:
                broken.append("a failed build left a database that is neither the old one "
                              "nor the new one (%s)" % (len(database_now)
                                                        if isinstance(database_now, bytes)
                                                        else database_now))
            if not err.strip():
                broken.append("a failed build without a reason on the standard error")
        else:
            outcome = "ended with %d" % returncode
            broken.append("exit code %d, neither 0 nor 1" % returncode)
    return outcome, broken


def summary(title, results, seconds):
    """The table of outcomes, as printed."""
    counts = {}
    for result in results:
        counts[result["outcome"]] = counts.get(result["outcome"], 0) + 1
    lines = ["%s: %d cases in %.1f s" % (title, len(results), seconds)]
    for outcome, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
        lines.append("  %-40s %5d" % (outcome, count))
    return "\n".join(lines)


def broken_list(results):
    lines = []
    for result in results:
        if result["broken"]:
            case = result["case"]
            lines.append("%s#%d%s %s (%s) [%s]: %s\n    %s" % (
                case["call"], case["occurrence"], "+" if case.get("persistent") else "",
                case["fault"], case["line"],
                case["fixture"], "; ".join(result["broken"]), result["reproduction"]))
    return lines


_ptrace = {}


class FaultMatrix(unittest.TestCase):

    def setUp(self):
        if shutil.which("strace") is None:
            self.fail("strace is not installed (apt-get install strace)")
        if "allowed" not in _ptrace:
            probe = subprocess.run(["strace", "-f", "-o", "/dev/null", "true"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
            _ptrace["allowed"] = probe.returncode == 0
            _ptrace["reason"] = probe.stderr.decode(errors="replace").strip()
        if not _ptrace["allowed"]:
            reason = "strace cannot trace a process on this machine: " + _ptrace["reason"]
            if os.environ.get("CI"):
                self.fail(reason)
            print(reason, file=sys.stderr)
            self.skipTest(reason)
        self.work = tempfile.mkdtemp(prefix="oskiver-faults-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def trace(self, fixture, program_args, binary):
        """The program's calls in one traced, undisturbed run of a fixture,
        and the run's files afterwards."""
        directory = os.path.join(self.work, "traced-" + fixture)
        lay(directory, fixture)
        trace_file = os.path.join(self.work, "trace-" + fixture)
        returncode, out, err, hung = run_bounded(
            ["strace", "-f", "-k", "-qq", "-o", trace_file, *program_args], directory)
        with open(trace_file) as f:
            text = f.read()
        if "-k" in err.decode(errors="replace") and "not supported" in err.decode(errors="replace"):
            self.fail("this strace cannot show stack traces (-k), which find the program's start")
        self.assertEqual((returncode, hung), (0, False),
                         "the traced run did not complete: %r %r" % (out, err))
        calls = parse_trace(text, binary)
        self.assertTrue(calls, "no call of the traced run came from %s" % binary)
        return calls, snapshot(directory)

    def cases(self, fixture, calls):
        cases, untouched = [], set()
        for call in calls:
            faults = faults_for(call["call"], call["args"], call["result"])
            if not faults:
                command = call["args"].split(",")[1].strip() if call["call"] == "fcntl" else ""
                untouched.add((call["call"] + " " + command).strip())
            line = "%s(%s) = %s" % (call["call"], call["args"][:60], call["result"][:20])
            for fault in faults:
                cases.append({"fixture": fixture, "call": call["call"], "fault": fault,
                              "occurrence": call["occurrence"], "line": line})
            if call["call"] == "fcntl" and call["args"].split(",")[1].strip() in LOCK_COMMANDS:
                for fault in PERSISTENT_LOCK_FAULTS:
                    cases.append({"fixture": fixture, "call": "fcntl", "fault": fault,
                                  "occurrence": call["occurrence"], "line": line,
                                  "persistent": True})
        return cases, untouched

    def run_matrix(self, cases, run_case):
        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            return list(pool.map(run_case, cases))

    def test_every_call_of_a_run_failing_in_turn(self):
        program_args = [*clock_options(), os.path.abspath(BINARY), *ARGS]
        started = time.monotonic()
        all_cases, traced, untouched = [], {}, set()
        expected = {}
        for fixture in ("existing", "fresh"):
            calls, files = self.trace(fixture, program_args, BINARY)
            traced[fixture] = len(calls)
            expected[fixture] = files[MESSAGE_FILE[fixture]][-RECORD:]
            cases, skipped = self.cases(fixture, calls)
            all_cases += cases
            untouched |= skipped

        def run_case(case):
            directory = tempfile.mkdtemp(prefix="case-", dir=self.work)
            try:
                lay(directory, case["fixture"])
                before = snapshot(directory)
                returncode, out, err, hung = run_bounded(case_command(case, program_args),
                                                         directory)
                after = snapshot(directory)
            finally:
                shutil.rmtree(directory, ignore_errors=True)
            outcome, broken = check_run(case, returncode, out, err, hung, before, after,
                                        expected[case["fixture"]])
            return {"case": case, "outcome": outcome, "broken": broken,
                    "reproduction": reproduction(case, program_args)}

        results = self.run_matrix(all_cases, run_case)
        seconds = time.monotonic() - started
        print("\n%s\n  calls traced: %s; calls given no fault (none they can return): %s"
              % (summary("oskiver", results, seconds),
                 ", ".join("%d in %s" % (n, f) for f, n in traced.items()),
                 ", ".join(sorted(untouched)) or "none"), file=sys.stderr)
        broken = broken_list(results)
        if broken:
            print("\n".join(broken), file=sys.stderr)
        self.assertEqual(broken, [], "%d of %d cases broke a check" % (len(broken), len(results)))

    def test_every_call_of_a_database_build_failing_in_turn(self):
        program_args = [os.path.abspath(DB_BINARY), "build", "msgs.txt", "MSGS.DAT"]
        started = time.monotonic()
        calls, files = self.trace("database", program_args, DB_BINARY)
        self.assertEqual(files["MSGS.DAT"], NEW_DATABASE, "the traced build")
        cases, untouched = self.cases("database", calls)

        def run_case(case):
            directory = tempfile.mkdtemp(prefix="case-", dir=self.work)
            try:
                lay(directory, case["fixture"])
                before = snapshot(directory)
                returncode, out, err, hung = run_bounded(case_command(case, program_args),
                                                         directory)
                after = snapshot(directory)
            finally:
                shutil.rmtree(directory, ignore_errors=True)
            outcome, broken = check_build(case, returncode, out, err, hung, before, after)
            return {"case": case, "outcome": outcome, "broken": broken,
                    "reproduction": reproduction(case, program_args)}

        results = self.run_matrix(cases, run_case)
        seconds = time.monotonic() - started
        print("\n%s\n  calls traced: %d; calls given no fault: %s"
              % (summary("oskiver-db build", results, seconds), len(calls),
                 ", ".join(sorted(untouched)) or "none"), file=sys.stderr)
        broken = broken_list(results)
        if broken:
            print("\n".join(broken), file=sys.stderr)
        self.assertEqual(broken, [], "%d of %d cases broke a check" % (len(broken), len(results)))


if __name__ == "__main__":
    if sys.argv[1:2] == ["lay"] and len(sys.argv) == 4 and sys.argv[3] in FIXTURES:
        lay(sys.argv[2], sys.argv[3])
    else:
        unittest.main()

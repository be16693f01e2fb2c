"""Every system call of a run, made to fail in turn.

One run of the built binary is traced with `strace -f -k`; from the
program's first own call on, each call of the trace becomes a set of cases:
the same run again, in a fresh game directory, with strace making that one
call (its N-th of that name) fail with an error the call can really return,
or, for reads and writes, come back short; a lock call is also refused for
good (that fcntl and every later one).  Each case must end cleanly: no
signal, no hang (20 s; a lock wait of 5 s is the run's own), exit code 0
only with exactly one new whole record in the game's message file, a
failure's exit code equal to the number of the failure report it writes,
the message file unchanged or one whole record longer, and the other files
as they were, with no file added.  A few of the cases run again in a real
terminal (tmux), which must be given back as it was.  `oskiver-db build` is
put through the same: its old database stays whole or is replaced whole by
the new one, and no temporary file is left behind.

Each game is traced and put through the matrix three times: as it is; on a
disk that holds only half of the record (a file size limit, so the write
comes back short for real and must be taken back: a failing cut back is
then among the cases); and with the standard input taken for closed (the
run then opens the null device in its place, and those calls fail too).

The start of the program in the trace: the first call whose stack (strace -k)
holds a frame of the binary's own file.  The calls before it are the dynamic
loader's and libfaketime's start-up, which run before any of the program's
code and whose failure is no run of the program at all; libfaketime's own
calls as the run ends (its shared memory) are left out too.

What strace cannot reach: the clock.  clock_gettime never becomes a system
call here (the C library reads the clock in user space, and libfaketime
answers for it), so a failing clock read is not among the cases.  A short
result of strace (retval=K) reads or stores nothing while it tells K: a run
that reads short therefore posts what it was given, and the record is then
only checked for being whole.

    python3 test_fault_matrix.py lay DIRECTORY FIXTURE

lays down a fixture's files, for the reproduction commands the test prints.
"""
import concurrent.futures
import difflib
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

from harness import (BINARY, DB_BINARY, RECORD, GameTest, command, database,
                     forget_dead_clock_memory, parse_record, players, twdata)

HERE = os.path.abspath(__file__)
FROZEN_CLOCK = "2026-03-07 12:00:00"
ARGS = ("F:-4", "I:MSGS.DAT")
CASE_SECONDS = 20  # a lock wait of 5 seconds is a run's own; 20 is a hang
# As many runs at once as there are CPUs this process may use.
WORKERS = len(os.sched_getaffinity(0))

# The failure report's messages and their numbers: every number a run can end with.
FAILURE_NUMBERS = {
    "File not found": 2,
    "Illegal function call": 5,
    "Overflow": 6,
    "Insufficient memory": 8,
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
    "Disk read error": 100,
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
    "newfstatat": STAT_ERRORS, "fstat": STAT_ERRORS, "fstatfs": ("EIO", "ENOMEM", "ENOSYS"), "stat": STAT_ERRORS,
    "lstat": STAT_ERRORS,
    # The size under the lock; without statx (an old kernel, a filter of
    # system calls) the look at the file stands in.
    "statx": STAT_ERRORS + ("EINTR", "ENOSYS", "EPERM"),
    "statfs": STAT_ERRORS, "fstatfs": STAT_ERRORS,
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
# A lock is also refused for good (this and every later fcntl fails), with
# the refusals that last: a lock held elsewhere, which must end the run and
# never let it go on unlocked, and a file system or kernel without the
# lock.  (An interruption lasts for one call only: each needs a signal of
# its own, so it is no refusal for good.)
HELD_LOCK_FAULTS = ("error=EAGAIN", "error=EACCES")
PERSISTENT_LOCK_FAULTS = HELD_LOCK_FAULTS + ("error=ENOLCK", "error=EINVAL")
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


# Calls that draw random bytes for the C library, whose number in a run
# changes from run to run.
DRAWS = ("getrandom",)

TRACE_LINE = re.compile(r"^(\d+) +(\w+)\((.*)\) += (.*)$")


def parse_trace(text, binary, preloaded=(), sanitizer=None):
    """The program's calls in a `strace -f -k` trace of one process, each
    with its occurrence number among the calls of its name (counted from
    the very first, as strace's when= counts): the calls from the first one
    with a frame of the binary's own file on, leaving out those made by a
    preloaded library (libfaketime's own bookkeeping as the run ends)."""
    binary = os.path.realpath(binary)
    foreign = tuple(os.path.realpath(p) + "(" for p in preloaded) + \
        tuple(p + "(" for p in preloaded)
    runtime = (os.path.realpath(sanitizer) + "(", sanitizer + "(") if sanitizer else ()
    calls, counts, started, current = [], {}, False, None
    for line in text.splitlines():
        if line.startswith(" > "):
            if current is not None and runtime and "frames" not in current:
                # A call made by the sanitizer runtime itself, not through
                # the C library, is the runtime's own bookkeeping.
                current["frames"] = True
                if any(r in line for r in runtime):
                    current["foreign"] = True
            if current is not None and not started and (binary + "(") in line:
                started = True
                current["started"] = True
            if current is not None and foreign and any(f in line for f in foreign):
                current["foreign"] = True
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
    return [c for c in calls if c["started"] and not c.get("foreign")]


def environment():
    return {"PATH": "/usr/bin:/bin", "TZ": "UTC", "LANG": "C"}


def traced_options():
    """strace options for the traced program's environment: the leak check
    of a sanitizer build cannot work under ptrace, and is left out."""
    return ["-E", "ASAN_OPTIONS=detect_leaks=0"]


def clock_options(library):
    """strace options that give the traced program, and it alone, the frozen
    clock of libfaketime (library)."""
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


def snapshot_of(files):
    return {name: data for name, data in files.items()}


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
        members = session_members(process.pid)
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        # A process killed under libfaketime leaves its shared memory behind,
        # which a later process of the same number would trip over.
        for pid in members:
            for name in ("faketime_shm_%d" % pid, "sem.faketime_sem_%d" % pid):
                try:
                    os.unlink(os.path.join("/dev/shm", name))
                except OSError:
                    pass
        return process.returncode, out, err, True


def session_members(session):
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.getsid(int(entry)) == session:
                    members.append(int(entry))
            except OSError:
                pass
    return members


def run_in_fixture(case, program_args, work):
    """Runs a case in a fresh directory of its fixture: the files before and
    after, and how the run ended.  libfaketime refuses to start when another
    process of the same number, killed elsewhere on the machine, left its
    shared memory behind; such a start, before any of the program's code,
    is run again."""
    for attempt in range(5):
        forget_dead_clock_memory()
        directory = tempfile.mkdtemp(prefix="case-", dir=work)
        try:
            lay(directory, case["fixture"])
            before = snapshot(directory)
            returncode, out, err, hung = run_bounded(
                case_command(case, program_args, "/dev/stderr"), directory)
            after = snapshot(directory)
        finally:
            shutil.rmtree(directory, ignore_errors=True)
        trace, err = split_trace(err)
        if returncode == 1 and err.startswith(b"libfaketime:") and after == before:
            continue
        # The occurrence counts from the process's start, and libfaketime's
        # start-up now and then makes a call more or less: the fault must
        # have met the very call it was meant for, or the case runs again.
        met = [m for m in map(TRACE_LINE.match, trace)
               if m and m.group(2) == case["call"] and m.group(4).endswith("(INJECTED)")]
        case["placed"] = bool(met) and signature(case["call"], met[0].group(3)) == \
            case["signature"]
        if case["placed"] or hung:
            break
    return before, after, returncode, out, err, hung


def split_trace(err):
    """strace's lines, written to the standard error, and the rest of it."""
    trace, rest = [], []
    for line in err.decode(errors="replace").splitlines(keepends=True):
        (trace if re.match(r"\d+ +(\w+\(|\+\+\+|---)| > ", line) else rest).append(line)
    return [line.rstrip("\n") for line in trace], "".join(rest).encode()


def signature(call, args):
    """What tells a call from the other calls of its name: its first
    argument, and the path or the bytes written that follow it."""
    if call == "getrandom":
        return ""  # its one text is what it gives back
    # Addresses change from run to run, and so do the names of temporary
    # files: a text counts by its first 8 characters and its length.
    args = re.sub(r"0x[0-9a-f]+", "0x", args)
    args = re.sub(r'"((?:[^"\\]|\\.)*)"(\.\.\.)?',
                  lambda m: '"%s"[%d]' % (m.group(1)[:8], len(m.group(1))), args)
    parts = args.split(", ")
    if call in ("openat", "newfstatat", "unlinkat", "renameat", "renameat2", "fchmodat",
                "write", "pwrite64", "statx"):
        return ", ".join(parts[:2])
    return parts[0]


def injection(case):
    return "%s:%s:when=%d%s" % (case["call"], case["fault"], case["occurrence"],
                                "+" if case.get("persistent") else "")


def limit_prefix(limit):
    """A file size limit: the disk holds that many bytes of a file, and a
    write beyond them comes back short (the program ignores SIGXFSZ while
    it writes)."""
    return ["prlimit", "--fsize=%d:%d" % (limit, limit)] if limit is not None else []


def base_options(base):
    """strace options for the faults a variant of a fixture always has."""
    return [option for fault in base for option in ("-e", "inject=" + fault)]


def case_command(case, program_args, output="/dev/null"):
    if case["call"] == "none":
        return [*limit_prefix(case.get("limit")), "strace", "-f", "-qq", "-o", output,
                *program_args]
    base = case.get("base", [])
    calls = [case["call"]] + [fault.split(":")[0] for fault in base]
    return [*limit_prefix(case.get("limit")), "strace", "-f", "--seccomp-bpf", "-qq",
            "-o", output, "-e", "trace=" + ",".join(sorted(set(calls))),
            *base_options(base), "-e", "inject=" + injection(case), *program_args]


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


def case_outcome(case, returncode, err, hung):
    """How a traced program ended (None when it ended by itself) and the
    checks that any case of a matrix breaks: a hang or a signal, a case
    that strace refused, a fault that never met its call."""
    broken = []
    outcome = program_outcome(returncode, hung)
    if outcome:
        broken.append(outcome)
    if err.startswith(b"strace:") or b"\nstrace:" in err:
        broken.append("strace refused the case: %s" % err.decode(errors="replace").strip())
    if not case.get("placed", True) and not hung:
        broken.append("the fault never met its call in five runs")
    return outcome, broken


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
    added = partial = None
    if new is None:
        if old is not None:
            broken.append("%s is gone" % name)
    elif old is not None and new[:len(old)] != old:
        broken.append("%s changed in its old records" % name)
    else:
        grown = len(new) - len(old or b"")
        if grown == RECORD:
            added = new[-RECORD:]
        elif grown != 0 and cut_back_refused(case):
            partial = grown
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
    return added, partial, broken


def cut_back_refused(case):
    """Whether the case makes the cut back of a short write fail for good,
    so that part of a record stays because it cannot be helped: the cut
    refused, or, on the full disk, the look at the file after the append
    that tells where its bytes went (its length, the bytes read back)."""
    if case["fault"] == "error=EINTR":
        return False
    return case["call"] == "ftruncate" or (
        case.get("limit") is not None and case["call"] in ("statx", "pread64"))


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
        if not on_standard_output(case):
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


def on_standard_output(case):
    """Whether the case's fault is a write to the standard output or its
    test for being open: then the report may be lost with it."""
    return case["call"] in ("write", "fcntl") and case["line"].startswith(case["call"] + "(1,")


def check_run(case, returncode, out, err, hung, before, after, expected_record):
    """The outcome of one run of the program and the checks it broke."""
    outcome, broken = case_outcome(case, returncode, err, hung)
    added, partial, wrong = check_files(case, before, after, expected_record)
    broken += wrong
    if partial is not None and returncode in (0, FAILURE_NUMBERS["Disk full"]):
        # Disk full says the record was taken back.
        broken.append("%d bytes of a record stay, and the run ends with %d"
                      % (partial, returncode))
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
    outcome, broken = case_outcome(case, returncode, err, hung)
    database_now = after.get("MSGS.DAT")
    # strace's short result reads or stores nothing: a build that goes on
    # with the rest, as it should after a real short read or write, works
    # on what the lie gave it.  After a short read the text it was given
    # still makes whole records; after a short write nothing can be asked
    # of the content.
    short = case["fault"].startswith("retval=")
    left = sorted(set(after) - set(before))
    if left and case["call"] in ("unlink", "unlinkat") and returncode == 1 and \
            all(name.encode() in err for name in left):
        # The removal of the temporary file is what failed: it cannot be
        # helped, and the build says which file it left.
        left = []
    if left or set(before) - set(after):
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


def causes(results):
    """The broken checks, each with how many cases broke it and the first
    case's reproduction."""
    seen = {}
    for result in results:
        for check in result["broken"]:
            cause = re.sub(r"\.MSGS\.DAT\.\w+", ".MSGS.DAT.XXXXXX", check.split("\n")[0])
            count, first = seen.get(cause, (0, result))
            seen[cause] = (count + 1, first)
    lines = ["broken checks, by cause:"] if seen else []
    for cause, (count, first) in sorted(seen.items(), key=lambda item: -item[1][0]):
        case = first["case"]
        lines.append("  %4d x %s\n         first: %s#%d%s %s\n         %s" % (
            count, cause, case["call"], case["occurrence"],
            "+" if case.get("persistent") else "", case["fault"], first["reproduction"]))
    return lines


def broken_list(results):
    lines = []
    for result in results:
        if result["broken"]:
            case = result["case"]
            lines.append("%s#%d%s %s (%s) [%s%s]: %s\n    %s" % (
                case["call"], case["occurrence"], "+" if case.get("persistent") else "",
                case["fault"], case["line"],
                case["fixture"], (" on a full disk" if case.get("limit") else "") +
                (" with its input closed" if case.get("base") else ""),
                "; ".join(result["broken"]), result["reproduction"]))
    return lines


# The terminal cases: a run in a tmux pane, by a shell that notes the
# terminal's mode before and after it and then writes a prompt, which must
# stand in the terminal's own colours with the cursor shown behind it.
PROMPT = "$ "
PANE_SCRIPT = """cd "$1"
export TERM=tmux-256color LANG=C.UTF-8 TZ=UTC
stty -a >"$2/before"
shift 2
"$@"
echo $? >"$CONTROL/rc.new" && mv "$CONTROL/rc.new" "$CONTROL/rc"
stty -a >"$CONTROL/after"
printf '%s'
exec sleep 3600
""" % PROMPT
KEY_WAIT = "Hit any key to return to system"
SCREEN_REPORT = re.compile(r"^(.+?) in module OSKV     at address [0-9A-F]{4}:[0-9A-F]{4} *$")


def run_in_pane(command, directory, control):
    """Runs a command in an 80 x 25 tmux pane of a private server; a key is
    typed when the run waits for one and reads the terminal.  Gives the exit
    code (None when it never ended), the terminal mode before and after,
    whether the cursor shows, the screen rows and the cells of the prompt."""
    from test_terminal import parse_capture, reads_terminal, row_text
    socket = os.path.join(control, "socket")
    script = os.path.join(control, "pane.sh")
    with open(script, "w") as f:
        f.write(PANE_SCRIPT)
    with open(os.path.join(control, "tmux.conf"), "w") as f:
        f.write("set -g remain-on-exit on\nset -g status off\n")
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": control, "CONTROL": control}

    def tmux(*args):
        return subprocess.run(["tmux", "-S", socket, *args], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=20).stdout.decode("utf-8", errors="replace")

    def screen():
        return parse_capture(tmux("capture-pane", "-p", "-e", "-N", "-t", "fm"), 80, 25)

    subprocess.run(["tmux", "-S", socket, "-f", os.path.join(control, "tmux.conf"),
                    "new-session", "-d", "-x", "80", "-y", "25", "-s", "fm",
                    "sh", script, directory, control, *command],
                   env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=20, check=True)
    try:
        shell, terminal = tmux("display-message", "-p", "-t", "fm",
                               "#{pane_pid} #{pane_tty}").split()
        terminal = os.stat(terminal).st_rdev
        rc_file = os.path.join(control, "rc")
        deadline = time.monotonic() + CASE_SECONDS
        keyed = False
        while not os.path.exists(rc_file) and time.monotonic() < deadline:
            # A key typed before the run reads the terminal counts as typed ahead.
            if (not keyed and any(KEY_WAIT in row_text(r) for r in screen()) and
                    reads_terminal(int(shell), terminal)):
                tmux("send-keys", "-t", "fm", "-l", "x")
                keyed = True
            time.sleep(0.05)
        if not os.path.exists(rc_file):
            return {"exit": None, "rows": [row_text(r) for r in screen()]}
        while time.monotonic() < deadline + 5:
            rows = screen()
            found = [(n, row_text(r).find(PROMPT)) for n, r in enumerate(rows)
                     if row_text(r).rstrip().endswith(PROMPT.strip())]
            if found and os.path.exists(os.path.join(control, "after")):
                break
            time.sleep(0.05)
        row, column = found[-1] if found else (0, 0)
        column = row_text(rows[row]).rstrip().rfind(PROMPT.strip())
        flag, x, y = tmux("display-message", "-p", "-t", "fm",
                          "#{cursor_flag} #{cursor_x} #{cursor_y}").split()
        with open(rc_file) as f:
            code = int(f.read())
        with open(os.path.join(control, "before")) as f:
            before = f.read()
        with open(os.path.join(control, "after")) as f:
            after = f.read()
        return {"exit": code, "mode_before": before, "mode_after": after,
                "cursor": (flag == "1", int(x), int(y)), "prompt_at": (column + 2, row),
                "prompt_colours": [c.colour() for c in rows[row][column:column + 1]],
                "rows": [row_text(r) for r in rows], "keyed": keyed}
    finally:
        subprocess.run(["tmux", "-S", socket, "kill-server"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)


def check_pane(pane):
    """The checks a run in the terminal broke: it ended, the report it
    showed has its exit code, and the terminal is given back."""
    broken = []
    if pane["exit"] is None:
        return ["hung:\n" + "\n".join(pane["rows"])]
    if pane["exit"] > 128:
        broken.append("killed by " + signal_name(pane["exit"] - 128))
    reports = [m.group(1) for m in map(SCREEN_REPORT.match, pane["rows"]) if m]
    if pane["exit"] != 0:
        if len(reports) != 1:
            broken.append("exit code %d with reports %r" % (pane["exit"], reports))
        elif FAILURE_NUMBERS.get(reports[0]) != pane["exit"]:
            broken.append("exit code %d for a report of %r" % (pane["exit"], reports[0]))
    elif reports:
        broken.append("exit code 0 after a report of %r" % reports)
    if pane["mode_after"] != pane["mode_before"]:
        broken.append("the terminal mode is not given back: %r, not %r"
                      % (pane["mode_after"], pane["mode_before"]))
    if not pane["cursor"][0]:
        broken.append("the cursor stays hidden")
    if pane["cursor"][1:] != pane["prompt_at"]:
        broken.append("the cursor is at %r, not behind the prompt at %r"
                      % (pane["cursor"][1:], pane["prompt_at"]))
    if pane["prompt_colours"] != [(None, None, frozenset())]:
        broken.append("the colours are not reset: the prompt is in %r" % pane["prompt_colours"])
    return broken


_ptrace = {}


class FaultMatrix(GameTest):

    def setUp(self):
        super().setUp()
        self.skip_on_host(("qemu", "wine"), "strace cannot inject into an emulated program's calls")
        self.require("strace", "strace")
        if "allowed" not in _ptrace:
            probe = subprocess.run(["strace", "-f", "-o", "/dev/null", "true"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
            _ptrace["allowed"] = probe.returncode == 0
            _ptrace["reason"] = probe.stderr.decode(errors="replace").strip()
        if not _ptrace["allowed"]:
            reason = "strace cannot trace a process here (ptrace): " + _ptrace["reason"]
            print(reason, file=sys.stderr)
            self.skip_forbidden(reason)
        self.work = self.dir

    def trace(self, fixture, program_args, binary, limit=None, code=0, base=()):
        """The calls of traced_once, taken once two traces agree on every call
        (libfaketime's start-up now and then makes one more).  The C
        library's own random draws are left out of that comparison: the
        name of a new temporary file costs it one draw or a few, as its
        first draws fall, and no case gives them a fault."""
        seen = []
        for attempt in range(6):
            calls, files = self.traced_once(fixture, program_args, binary, limit, code, base)
            shape = [(c["call"], c["occurrence"], signature(c["call"], c["args"]))
                     for c in calls if c["call"] not in DRAWS]
            if shape in seen:
                return calls, files
            seen.append(shape)
        lines = [["%s #%d %s" % s for s in shape] for shape in seen[-2:]]
        self.fail("no two of %d traces of %s agree on the calls; the last two differ so:\n%s"
                  % (len(seen), fixture, "\n".join(difflib.unified_diff(
                      *lines, "trace %d" % (len(seen) - 1), "trace %d" % len(seen),
                      lineterm="", n=1))))

    def traced_once(self, fixture, program_args, binary, limit, code, base):
        """The program's calls in one traced run of a fixture, undisturbed
        but for a file size limit and the base faults, when given, and the
        run's files afterwards.  The trace goes to the standard error, a
        pipe, which no file size limit cuts short."""
        forget_dead_clock_memory()
        directory = tempfile.mkdtemp(prefix="traced-", dir=self.work)
        lay(directory, fixture)
        returncode, out, err, hung = run_bounded(
            [*limit_prefix(limit), "strace", "-f", "-k", "-qq", "-o", "/dev/stderr",
             *base_options(base), *program_args], directory)
        text = err.decode(errors="replace")
        if "-k" in text and "not supported" in text:
            self.fail("this strace cannot show stack traces (-k), which find the program's start")
        if code is not None:
            self.assertEqual((returncode, hung), (code, False),
                             "the traced run did not end as it should: %r %r"
                             % (out, err[-2000:]))
        # How it ended, for a caller that checks the undisturbed run itself.
        self.ending = (returncode, out, split_trace(err)[1], hung)
        # The clock library's own calls are left out; a sanitizer runtime,
        # also preloaded, stands between the program and each of its calls.
        sanitizer = os.environ.get("OSKIVER_PRELOAD_FIRST")
        preloaded = [a.split("=", 1)[1] for a in program_args if a.startswith("LD_PRELOAD=")]
        preloaded = [p for a in preloaded for p in a.split() if p != sanitizer]
        calls = parse_trace(text, binary, preloaded, sanitizer)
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
                              "occurrence": call["occurrence"], "line": line,
                              "signature": signature(call["call"], call["args"])})
            if call["call"] == "fcntl" and call["args"].split(",")[1].strip() in LOCK_COMMANDS:
                for fault in PERSISTENT_LOCK_FAULTS:
                    cases.append({"fixture": fixture, "call": "fcntl", "fault": fault,
                                  "occurrence": call["occurrence"], "line": line,
                                  "persistent": True,
                                  "signature": signature(call["call"], call["args"])})
        return cases, untouched

    def run_matrix(self, cases, check_case, program_args, where=""):
        """Runs the cases side by side; each result holds its case, the
        outcome and the broken checks check_case gives, and the command that
        reproduces it (where, then the command)."""
        def result_of(case):
            outcome, broken = check_case(case)
            return {"case": case, "outcome": outcome, "broken": broken,
                    "reproduction": where + reproduction(case, program_args)}

        with concurrent.futures.ThreadPoolExecutor(max_workers=WORKERS) as pool:
            return list(pool.map(result_of, cases))

    def report(self, title, results, started, traced=""):
        """Prints the table of outcomes and the line of the calls traced,
        then every broken check with its causes; fails when a case broke one."""
        print("\n" + summary(title, results, time.monotonic() - started) + traced,
              file=sys.stderr)
        broken = broken_list(results)
        if broken:
            print("\n".join(broken + causes(results)), file=sys.stderr)
            self.fail("%d of %d cases broke a check (listed above)" % (len(broken), len(results)))

    def test_every_call_of_a_run_failing_in_turn(self):
        self.require("prlimit", "util-linux")
        program_args = [*traced_options(), *clock_options(self.frozen_clock()),
                        *command(os.path.abspath(BINARY), *ARGS)]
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
            # The same game on a disk that holds only half of the record: the
            # write comes back short and is taken back, which every call
            # of that run failing in turn must not undo.
            limit = len(FIXTURES[fixture].get(MESSAGE_FILE[fixture], b"")) + RECORD // 2
            calls, files = self.trace(fixture, program_args, BINARY, limit, code=61)
            traced[fixture + " on a full disk"] = len(calls)
            cases, skipped = self.cases(fixture, calls)
            for case in cases:
                case["limit"] = limit
            all_cases += cases
            untouched |= skipped
            # The same game with the standard input taken for closed: the
            # poll that asks for all three streams fails, each is then asked
            # on its own and the input is answered as closed; the run opens
            # the null device in its place first, and every call of that run
            # fails in turn (ppoll and fcntl, which the base faults take, but
            # for those).  A real closed input would not do here: the clock
            # library, preloaded, takes descriptor 0 itself as it starts.
            polled = min(c["occurrence"] for c in calls if c["call"] == "ppoll")
            base = ["ppoll:error=EINTR:when=%d" % polled]
            calls, files = self.trace(fixture, program_args, BINARY, base=base)
            first = min(c["occurrence"] for c in calls
                        if c["call"] == "fcntl" and c["args"].startswith("0, F_GETFD"))
            base.append("fcntl:error=EBADF:when=%d" % first)
            calls, files = self.trace(fixture, program_args, BINARY, base=base)
            self.assertTrue(any(c["call"] in ("dup2", "dup3") for c in calls),
                            "the run with its input taken for closed set no null device")
            traced[fixture + " with its input closed"] = len(calls)
            cases, skipped = self.cases(fixture, calls)
            cases = [dict(case, base=base) for case in cases
                     if case["call"] not in ("ppoll", "fcntl")]
            all_cases += cases
            untouched |= skipped

        def run_case(case):
            before, after, returncode, out, err, hung = run_in_fixture(case, program_args,
                                                                        self.work)
            return check_run(case, returncode, out, err, hung, before, after,
                             expected[case["fixture"]])

        results = self.run_matrix(all_cases, run_case, program_args)
        self.report("oskiver", results, started,
                    "\n  calls traced: %s; calls given no fault (none they can return): %s"
                    % (", ".join("%d in %s" % (n, f) for f, n in traced.items()),
                       ", ".join(sorted(untouched)) or "none"))

    def test_every_call_of_a_database_build_failing_in_turn(self):
        program_args = [*traced_options(),
                        *command(os.path.abspath(DB_BINARY), "build", "msgs.txt", "MSGS.DAT")]
        started = time.monotonic()
        self.require("prlimit", "util-linux")
        calls, files = self.trace("database", program_args, DB_BINARY)
        self.assertEqual(files["MSGS.DAT"], NEW_DATABASE, "the traced build")
        cases, untouched = self.cases("database", calls)
        traced = {"as it is": len(calls)}
        # The same build on a disk that holds only half of the new database:
        # the build fails, and every call of that run failing in turn must
        # still leave the old database and no temporary file.
        limit = len(NEW_DATABASE) // 2
        calls, files = self.trace("database", program_args, DB_BINARY, limit, code=None)
        undisturbed = {"fixture": "database", "call": "none", "fault": "none", "occurrence": 0,
                       "line": "the build undisturbed", "limit": limit}
        outcome, wrong = check_build(undisturbed, *self.ending,
                                     snapshot_of(FIXTURES["database"]), files)
        undisturbed_result = {"case": undisturbed, "outcome": outcome, "broken": wrong,
                              "reproduction": reproduction(undisturbed, program_args)}
        traced["on a full disk"] = len(calls)
        more, skipped = self.cases("database", calls)
        cases += [dict(case, limit=limit) for case in more]
        untouched |= skipped

        def run_case(case):
            before, after, returncode, out, err, hung = run_in_fixture(case, program_args,
                                                                        self.work)
            return check_build(case, returncode, out, err, hung, before, after)

        results = [undisturbed_result] + self.run_matrix(cases, run_case, program_args)
        self.report("oskiver-db build", results, started,
                    "\n  calls traced: %s; calls given no fault: %s"
                    % (", ".join("%d %s" % (n, v) for v, n in traced.items()),
                       ", ".join(sorted(untouched)) or "none"))

    def test_the_terminal_is_given_back_after_a_fault(self):
        self.require("tmux", "tmux")
        clock = [*traced_options(), *clock_options(self.frozen_clock())]
        program = command(os.path.abspath(BINARY), *ARGS)
        strace = shutil.which("strace")
        control = os.path.join(self.work, "pane-traced")
        directory = os.path.join(self.work, "game-traced")
        os.mkdir(control)
        lay(directory, "existing")
        trace_file = os.path.join(self.work, "pane-trace")
        pane = run_in_pane([strace, "-f", "-qq", "-o", trace_file, *clock, *program],
                           directory, control)
        self.assertEqual(check_pane(pane), [], "the undisturbed run in the terminal")
        self.assertEqual(pane["exit"], 0, "\n".join(pane["rows"]))
        # The calls to fail, as they come in a run at the terminal: the
        # write of the record, the lock of the message file, the read of
        # the message.
        counts, wanted = {}, {}
        with open(trace_file) as f:
            for line in f:
                match = TRACE_LINE.match(line)
                if not match:
                    continue
                call, args = match.group(2), match.group(3)
                counts[call] = counts.get(call, 0) + 1
                if call == "write" and args.endswith(", 186") and not args.startswith("1,"):
                    wanted["record"] = counts[call]
                elif call == "fcntl" and "F_WRLCK" in args:
                    wanted["lock"] = counts[call]
                elif call == "pread64" and re.search(r", 160, \d+$", args):
                    wanted["message"] = counts[call]
        self.assertEqual(sorted(wanted), ["lock", "message", "record"], wanted)
        samples = [
            {"call": "write", "fault": "error=EIO", "occurrence": wanted["record"]},
            {"call": "write", "fault": "retval=93", "occurrence": wanted["record"]},
            {"call": "fcntl", "fault": "error=EAGAIN", "occurrence": wanted["lock"],
             "persistent": True},
            {"call": "fcntl", "fault": "error=EINVAL", "occurrence": wanted["lock"]},
            {"call": "pread64", "fault": "error=EIO", "occurrence": wanted["message"]},
        ]
        expected = self.read_record(directory)

        def run_case(case):
            case.update(fixture="existing", line="at the terminal")
            control = tempfile.mkdtemp(prefix="pane-", dir=self.work)
            directory = tempfile.mkdtemp(prefix="game-", dir=self.work)
            lay(directory, "existing")
            before = snapshot(directory)
            pane = run_in_pane(case_command(case, [*clock, *program]), directory,
                               control)
            after = snapshot(directory)
            added, _, broken = check_files(case, before, after, expected)
            broken += check_pane(pane)
            if pane["exit"] == 0 and added is None:
                broken.append("exit code 0 without a new record")
            if case.get("persistent") and pane["exit"] == 0:
                broken.append("a lock refused for good, and the run went on without it")
            outcome = ("hung" if pane["exit"] is None else "completed" if pane["exit"] == 0
                       else "failed with %d" % pane["exit"])
            if pane["exit"] and not pane.get("keyed"):
                broken.append("no key wait after the failure")
            return outcome, broken

        started = time.monotonic()
        results = self.run_matrix(samples, run_case, [*clock, *program], "in a terminal: ")
        self.report("oskiver at a terminal", results, started)

    def read_record(self, directory):
        with open(os.path.join(directory, MESSAGE_FILE["existing"]), "rb") as f:
            data = f.read()
        self.assertEqual(len(data), len(OLD_RECORDS) + RECORD, "the undisturbed run's record")
        return data[-RECORD:]


if __name__ == "__main__":
    if sys.argv[1:2] == ["lay"] and len(sys.argv) == 4 and sys.argv[3] in FIXTURES:
        lay(sys.argv[2], sys.argv[3])
    else:
        unittest.main()

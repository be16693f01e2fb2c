#!/usr/bin/env bash
# The cost of one run of oskiver, for docs/performance.md, measured on the
# programs as the Debian package ships them (Debian's build flags, stripped):
#
# - the aims side by side: a whole run, the start alone (no arguments) and
#   root acting as the game directory's owner, each against /bin/true; the
#   cost in a database of 30,000 messages against one of 25, and in a
#   twsmf.dat of 30,000 posts against an empty one.  Each is a pair of
#   200-run loops under sh, pinned to one processor with taskset, timed in
#   turn (A B A B ...) nine times; the figure is the median of the nine
#   pairs' ratios, which a machine whose speed drifts moves less than a mean;
# - the page faults of a run (perf stat, 200 runs), its system calls
#   (strace -f -c) and the program's own among them, for both layouts (the
#   user's own directory; root in a directory of the board user's);
# - where the page faults fall: every fault of /bin/true, the start alone,
#   a whole run and root acting as the owner recorded with its address
#   (perf record), and put in the mapping it falls in (the program, ld.so,
#   libc, each other library, the heap, the stack ...);
# - the floor: a C program that does nothing, a C++ program linked as
#   oskiver is, and a C program that only asks the user database for an
#   owner's entry and groups (as root acting as the owner does), built and
#   stripped as oskiver is, paired against /bin/true as the aims are, with
#   their page faults and their instructions (callgrind) beside oskiver's;
# - what a system call, a newfstatat, an open and close and an anonymous
#   page fault cost on this machine, measured by a program of its own;
# - the peak memory of a run (/usr/bin/time, the median of 21 runs);
# - then oskiver-db at size, with sparse files that take no room on disk:
#   posts --last 1 of a 500 MB twsmf.dat, the whole of it, and builds refused
#   from 1 GiB texts, their times (hyperfine) and peak memory.
#
#   tools/bench.sh [BUILD_DIR]        (default build-bench)
#
# BENCH_CPU names the processor to pin to (default: the last one this call
# may use).  Every run goes without a controlling terminal (setsid), as from
# a scheduled event, with its output to /dev/null.  Root acting as the owner
# needs root; without it that layout is left out, and the script says why.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
missing=()
for tool in hyperfine strace setsid setarch taskset perf python3 dpkg-buildflags valgrind; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=("/usr/bin/time (package time)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: missing ${missing[*]}; on Debian: apt-get install hyperfine strace util-linux linux-perf python3 dpkg-dev time valgrind" >&2
  exit 1
fi
# The processor of every pinned run, the loops' and the calibration's.
BENCH_CPU=${BENCH_CPU:-$(python3 -c 'import os; print(sorted(os.sched_getaffinity(0))[-1])')}
export BENCH_CPU
if ! perf stat -e page-faults -x, -o /dev/null true 2>/dev/null; then
  echo "bench: perf cannot count the page faults of a process here (kernel.perf_event_paranoid is $(cat /proc/sys/kernel/perf_event_paranoid 2>/dev/null || echo unknown))" >&2
  exit 1
fi

# The package's build: Debian's flags as make package gives them, and the
# programs stripped as tools/build-deb.sh strips them.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=+all"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSKIVER_TESTS=OFF -DOSKIVER_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" --target oskiver oskiver-db -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
work=$(cd "$build" && pwd)
bin=$work/shipped
mkdir -p "$bin"
for program in oskiver oskiver-db; do
  strip --remove-section=.comment --remove-section=.note -o "$bin/$program" "$build/$program"
done
binary=$bin/oskiver
db=$bin/oskiver-db
chmod 755 "$bin" "$binary" "$db"

game=$work/game
owner_game=$work/owner-game
rm -rf "$game" "$owner_game"
mkdir -p "$game"

python3 - "$game" <<'PY'
import os, struct, sys
game = sys.argv[1]
def block(name):
    return (bytes([len(name)]) + name.ljust(41, b" ")).ljust(126, b"\0")
# Blocks 2 to 200 hold players, block 201 ends the list: 200 players.
players = [b"Trader %03d" % n for n in range(2, 201)] + [b"Player Record"]
with open(os.path.join(game, "twdata.dat"), "wb") as f:
    f.write(bytes(252) + b"".join(block(name) for name in players))
for name, count in (("BIG.DAT", 30000), ("SMALL.DAT", 25)):
    with open(os.path.join(game, name), "wb") as f:
        for k in range(1, count + 1):
            f.write((b"Message %d of the benchmark database." % k).ljust(160, b" "))
def post(k):
    return (bytes([160]) + (b"Post %d of the benchmark." % k).ljust(160, b" ")
            + struct.pack("<hh", 5, 1) + bytes([8]) + b"12:00:00".ljust(11, b" ")
            + bytes([8]) + b"03-07-05")
# POSTS.DAT: the 30,000 posts that a twsmf.dat of that size starts from.
with open(os.path.join(game, "POSTS.DAT"), "wb") as f:
    f.write(b"".join(post(k) for k in range(1, 30001)))
open(os.path.join(game, "twsmf.dat"), "wb").close()
PY

# Root acting as the owner: the same game in a directory of another user
# (nobody), which neither the group nor others can write, run by root.
owner_layout=""
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  cp -a "$game" "$owner_game"
  chown -R nobody: "$owner_game"
  chmod 755 "$owner_game"
  chmod 644 "$owner_game"/*
  owner_layout=$owner_game
else
  echo "bench: root acting as the owner is left out: it needs root and a user nobody (id -u: $(id -u))"
fi
ls -l "$game"

# The paired loops, as a program of the build directory: the aims' table
# here, the floors' after the page faults.
#   paired.py GAME aims BINARY OWNER_GAME
#   paired.py GAME floors NAME PROGRAM [NAME PROGRAM...]
cat >"$work/paired.py" <<'PY'
import os, statistics, subprocess, sys, time
game, mode = sys.argv[1], sys.argv[2]
cpu = os.environ["BENCH_CPU"]
RUNS, PAIRS = 200, 9
RECORD = 186

def loop(command):
    # The loop is the shell's own: no process but the command's is started
    # for each run.
    return ["taskset", "-c", cpu, "sh", "-c",
            'i=0; while [ "$i" -lt %d ]; do %s >/dev/null 2>&1; i=$((i + 1)); done'
            % (RUNS, command)]

def timed(command, folder, posts):
    # twsmf.dat starts each loop with `posts` posts.
    name = os.path.join(folder, "twsmf.dat")
    if posts == 0:
        os.truncate(name, 0)
    else:
        os.truncate(name, 0)
        with open(os.path.join(game, "POSTS.DAT"), "rb") as src, open(name, "r+b") as dst:
            dst.write(src.read(posts * RECORD))
    start = time.perf_counter()
    subprocess.run(loop(command), cwd=folder, check=True, stdin=subprocess.DEVNULL)
    return time.perf_counter() - start

def paired(a, b):
    """The median of the pairs' ratios of loop A to loop B, and their spread;
    each is (command, folder, posts of twsmf.dat)."""
    timed(*a), timed(*b)  # one of each warms the caches
    ratios, walls = [], []
    for _ in range(PAIRS):
        ta = timed(*a)
        tb = timed(*b)
        ratios.append(ta / tb)
        walls.append((ta, tb))
    return statistics.median(ratios), min(ratios), max(ratios), walls

true = ("/bin/true", game, 0)
if mode == "aims":
    binary, owner = sys.argv[3], sys.argv[4]
    run = binary + " F:-4 I:BIG.DAT"
    cases = [
        ("a whole run (30,000 messages) / /bin/true", (run, game, 0), true, 1.10),
        ("the start alone (no arguments) / /bin/true", (binary, game, 0), true, 1.03),
    ]
    if owner:
        cases.append(("root acting as the owner / /bin/true", (run, owner, 0), ("/bin/true", owner, 0), 1.5))
    cases += [
        ("30,000 messages / 25 messages", (run, game, 0), (binary + " F:-4 I:SMALL.DAT", game, 0), 1.03),
        ("twsmf.dat of 30,000 posts / of none", (run, game, 30000), (run, game, 0), 1.03),
    ]
else:
    # Pairs of a name and a program, each against /bin/true, with no aim.
    cases = [(what, (program, game, 0), true, None)
             for what, program in zip(sys.argv[3::2], sys.argv[4::2])]
print("pinned to processor %s; %d pairs of %d-run loops under sh, each pair in turn" % (cpu, PAIRS, RUNS))
width = max([44] + [len(case[0]) for case in cases])
print("%-*s %7s %15s  %9s %9s  %s" % (width, "what", "median", "spread", "A a run", "B a run", "aim"))
for what, a, b, aim in cases:
    median, low, high, walls = paired(a, b)
    ta = statistics.median(w[0] for w in walls) / RUNS
    tb = statistics.median(w[1] for w in walls) / RUNS
    print("%-*s %7.3f %7.3f-%-7.3f  %6.0f us %6.0f us  %s"
          % (width, what, median, low, high, ta * 1e6, tb * 1e6,
             "none (a floor)" if aim is None
             else "at most %.2f: %s" % (aim, "met" if median <= aim else "missed")))
PY

echo
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes), $(nproc) processors"
setsid -w python3 "$work/paired.py" "$game" aims "$binary" "$owner_layout"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# The system calls of one run in a layout: strace's table, then the count of
# the program's own.  The loader's and the C library's start end with the
# loader's unmapping of ld.so.cache and the C library's first heap (brk,
# getrandom, mmap, mprotect); the program's own run from the next call to
# its exit_group, which they include.
calls() {
  local folder=$1 label=$2
  (cd "$folder" && : >twsmf.dat && setsid -w strace -f -c -o strace-c.txt "$binary" F:-4 I:BIG.DAT >/dev/null)
  (cd "$folder" && : >twsmf.dat && setsid -w strace -f -qq -o strace-calls.txt "$binary" F:-4 I:BIG.DAT >/dev/null)
  echo
  echo "== system calls of a run, $label (strace -f -c)"
  cat "$folder/strace-c.txt"
  python3 - "$folder/strace-calls.txt" <<'PY'
import re, sys
names = [m.group(1) for line in open(sys.argv[1])
         if (m := re.match(r"(?:\d+\s+)?([a-z_0-9]+)\(", line))]
start = names.index("munmap") + 1
while start < len(names) and names[start] in ("brk", "getrandom", "mmap", "mprotect"):
    start += 1
own = names[start:]
print("%d calls: %d of the loader's and the C library's start, %d of the program's own"
      " (from %s to %s; aim: at most 45)" % (len(names), start, len(own), own[0], own[-1]))
PY
}
calls "$game" "the user's own directory"
[ -z "$owner_layout" ] || calls "$owner_layout" "root acting as the owner (a directory of nobody's)"
(setsid -w strace -f -qq -o "$game/true-calls.txt" /bin/true)
echo "/bin/true: $(grep -c '(' "$game/true-calls.txt") calls"

echo
echo "== page faults (perf stat, 200 runs each, twsmf.dat empty at the start; aim: within 10 of /bin/true's)"
faults() {  # FOLDER COMMAND...: the mean count, whatever the command's exit status
  local count
  count=$(cd "$1" && shift && : >twsmf.dat &&
    { setsid -w perf stat -r 200 -x, -e page-faults "$@" 2>&1 >/dev/null || true; } | cut -d, -f1)
  [[ $count =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "bench: perf stat counted no page faults of $*" >&2; return 1; }
  echo "$count"
}
true_faults=$(faults "$game" /bin/true)
run_faults=$(faults "$game" "$binary" F:-4 I:BIG.DAT)
echo "a run, the user's own directory: $run_faults"
if [ -n "$owner_layout" ]; then
  owner_faults=$(faults "$owner_layout" "$binary" F:-4 I:BIG.DAT)
  echo "a run, root acting as the owner: $owner_faults"
fi
start_faults=$(faults "$game" "$binary")
echo "the start alone: $start_faults"
echo "/bin/true: $true_faults"
python3 - "$true_faults" "$run_faults" <<'PY'
import sys
floor, run = (float(x) for x in sys.argv[1:])
print("a run's faults against /bin/true's: %+.0f; aim within 10: %s"
      % (run - floor, "met" if run - floor <= 10 else "missed"))
PY

echo
echo "== page faults by where they fall (perf record of every fault and its address, 3 recordings each, the median per region)"
# Each fault is put in the mapping its address falls in, as the process's
# mappings stood at that moment: perf reports every mapping made (the
# kernel's of the program, ld.so, the stack and the vdso, ld.so's of the
# libraries and their .bss, each mprotect again), and a later one over the
# same addresses replaces the earlier.  Two regions have no mapping of
# their own for all of their addresses: the brk heap, which lies above the
# program and below every other mapping, and the stack as it grows below the
# part the kernel reports at exec.  A run's count moves by a few from one
# run to the next with its random address layout (which pages a table or
# the stack's top straddle); under setarch -R the counts hold still.
# Three recordings, work/faults-NAME-1.data to -3; then, with the address
# layout fixed (setarch -R), where a run's count holds still, one more
# (faults-NAME-fixed.data) and perf stat's count of one run
# (faults-NAME-fixed.count), which the recording must equal exactly.
record() {  # FOLDER NAME COMMAND...
  local folder=$1 name=$2 k
  shift 2
  for k in 1 2 3 fixed; do
    # perf record ends as the command does (oskiver alone refuses to run):
    # a recording that failed leaves no file, and perf script says so.  Its
    # side-band thread for BPF events, of no use here, holds each end by 1 s.
    rm -f "$work/faults-$name-$k.data"
    fixed=()
    [ "$k" != fixed ] || fixed=(setarch -R)
    (cd "$folder" && : >twsmf.dat &&
      { setsid -w "${fixed[@]}" perf record -q --no-bpf-event -e page-faults -c 1 -d \
          -o "$work/faults-$name-$k.data" "$@" >/dev/null 2>&1 || true; })
  done
  (cd "$folder" && : >twsmf.dat &&
    { setsid -w setarch -R perf stat -x, -e page-faults "$@" 2>&1 >/dev/null || true; } |
      cut -d, -f1 >"$work/faults-$name-fixed.count")
}
record "$game" true /bin/true
record "$game" start "$binary"
record "$game" run "$binary" F:-4 I:BIG.DAT
[ -z "$owner_layout" ] || record "$owner_layout" owner "$binary" F:-4 I:BIG.DAT
regions=()
for name in true start run owner; do
  [ "$name" != owner ] || [ -n "$owner_layout" ] || continue
  regions+=("$name" "$work/faults-$name-fixed.count" "$work/faults-$name-fixed.data"
            "$work/faults-$name"-?.data --)
done
python3 - "$(readlink -f /bin/true)" "$binary" "$true_faults" "$start_faults" "$run_faults" \
  "${owner_faults:-}" "${regions[@]}" <<'PY'
import collections, os, re, statistics, subprocess, sys

MMAP = re.compile(r"\s*\d+\s+PERF_RECORD_MMAP2 (\d+)/\d+: \[0x([0-9a-f]+)\(0x([0-9a-f]+)\) @ \S+ "
                  r"[^]]*\]: \S+ (.*)$")
SAMPLE = re.compile(r"\s*(\d+)\s+([0-9a-f]+) ")
ANONYMOUS = ("//anon", "/dev/zero", "[heap]")

def label(name, program):
    """The region of a file's mapping."""
    base = os.path.basename(name)
    if name == program:
        return "the program itself"
    if base.startswith("ld-linux"):
        return "ld.so"
    if base.startswith("libc.so"):
        return "libc"
    if re.search(r"\.so(\.\d+)*$", base):
        return base
    if name == "[stack]":
        return "the stack"
    if name.startswith(("[vdso", "[vvar")):
        return "vdso/vvar"
    return "other file: " + name

def regions(data, program):
    """The faults of one recording, by region."""
    text = subprocess.run(["perf", "script", "-i", data, "-F", "pid,addr,ip,dso",
                           "--show-mmap-events"], check=True, capture_output=True,
                          text=True).stdout
    maps = collections.defaultdict(list)  # pid: [(start, end, region, file)], in the order made
    counts = collections.Counter()
    pids = set()
    for line in text.splitlines():
        m = MMAP.match(line)
        if m:
            pid, start, size, name = int(m[1]), int(m[2], 16), int(m[3], 16), m[4].strip()
            made = maps[pid]
            if name not in ANONYMOUS:
                region = label(name, program)
            elif made and made[-1][3] and made[-1][1] == start:
                # The loader lays a file's .bss right after its last
                # segment, at once: the file's own memory.
                region = made[-1][2] + " (.bss)"
            else:
                region = "the heap" if name == "[heap]" else "anonymous"
            made.append((start, start + size, region, name.startswith("/")))
            continue
        m = SAMPLE.match(line)
        if not m:
            continue
        pid, address = int(m[1]), int(m[2], 16)
        pids.add(pid)
        made = maps[pid]
        found = [r for s, e, r, _ in made if s <= address < e]
        program_end = max((e for s, e, r, _ in made if r == "the program itself"), default=0)
        stack = min((s for s, e, r, _ in made if r == "the stack"), default=0)
        below_stack = max((e for s, e, r, _ in made if e <= stack), default=0)
        if found:
            region = found[-1]
        elif program_end <= address < program_end + (4 << 30):
            region = "the heap"  # grown past what perf reported
        elif below_stack <= address < stack:
            region = "the stack"
        else:
            region = "outside every mapping perf reported"
        if region == "anonymous":
            # The brk heap starts at most 1 GiB above the program (the
            # kernel's randomisation); mmap's memory lies terabytes higher.
            region = ("the heap" if program_end <= address < program_end + (4 << 30)
                      else "other anonymous memory")
        counts[region] += 1
    if len(pids) > 1:
        print("note: %s holds the faults of %d processes" % (os.path.basename(data), len(pids)))
    return counts

# Arguments: /bin/true's file, oskiver's; perf stat's counts (200 runs) of
# /bin/true, the start alone, a whole run and root acting as the owner (or
# nothing); then for each command recorded: NAME FIXED_COUNT FIXED_DATA DATA... --
true_file, binary, stats, args = sys.argv[1], sys.argv[2], sys.argv[3:7], sys.argv[7:]
NAMES = {"true": ("/bin/true", true_file, stats[0]), "start": ("the start alone", binary, stats[1]),
         "run": ("a whole run", binary, stats[2]), "owner": ("root as the owner", binary, stats[3])}
commands = []
while args:
    end = args.index("--")
    (name, program, stat), fixed_count, fixed, files = NAMES[args[0]], args[1], args[2], args[3:end]
    args = args[end + 1:]
    with open(fixed_count) as f:
        fixed_stat = f.read().strip()
    program = os.path.realpath(program)
    commands.append((name, float(stat), [regions(f, program) for f in files],
                     sum(regions(fixed, program).values()), fixed_stat))

ORDER = ["the program itself", "the program itself (.bss)", "ld.so", "ld.so (.bss)", "libc",
         "libc (.bss)"]
TAIL = ["the heap", "other anonymous memory", "the stack", "vdso/vvar"]
seen = {r for _, _, runs, _, _ in commands for c in runs for r in c}
rows = ([r for r in ORDER if r in seen or "(.bss)" not in r]
        + sorted(r for r in seen if r not in ORDER + TAIL and not r.startswith(("other file", "outside")))
        + TAIL + sorted(r for r in seen if r.startswith(("other file", "outside"))))
width = max(len(r) for r in rows + ["perf stat, 200 runs"]) + 1
print("%-*s" % (width, "region") + "".join("%19s" % c[0] for c in commands))
medians = [{r: statistics.median(c[r] for c in runs) for r in rows} for _, _, runs, _, _ in commands]
for r in rows:
    print("%-*s" % (width, r) + "".join("%19g" % m[r] for m in medians))
totals = [sum(m.values()) for m in medians]
print("%-*s" % (width, "total") + "".join("%19g" % t for t in totals))
print("%-*s" % (width, "perf stat, 200 runs") + "".join("%19g" % c[1] for c in commands))
for (name, stat, runs, fixed, fixed_stat), total in zip(commands, totals):
    each = [sum(c.values()) for c in runs]
    moved = "the same each time" if len(set(each)) == 1 else "moved"
    agree = ("agrees with perf stat's %g within 2" % stat if abs(total - stat) <= 2
             else "does NOT agree with perf stat's %g within 2" % stat)
    print("%s: recordings of %s faults (%s); the total %g %s; with the layout fixed (setarch -R)"
          " a recording counts %d, perf stat %s: %s"
          % (name, ", ".join(map(str, each)), moved, total, agree, fixed, fixed_stat,
             "the same" if fixed_stat == str(fixed) else "NOT the same"))
PY

echo
echo "== the floor: the least a program built as oskiver is costs, against /bin/true"
# Programs that do next to nothing, built with the package's flags and the
# project's link options for oskiver, stripped as it is: a C program, a C++
# program that holds a string and throws and catches an exception, linked
# as oskiver is (libstdc++ and libgcc in it), and a C program that asks the
# user database for an owner.
floor=$work/floor
mkdir -p "$floor"
cat >"$floor/floor.c" <<'C'
int main(void) { return 0; }
C
# The owner's identity as root asks it of the user database: the C program
# and the lookup of a user's entry and groups through the name service
# switch, nothing else.
cat >"$floor/floor-nss.c" <<'C'
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  const struct passwd* entry = getpwuid((uid_t)atol(argc > 1 ? argv[1] : "0"));
  if (!entry) return 1;
  gid_t groups[64];
  int count = 64;
  return getgrouplist(entry->pw_name, entry->pw_gid, groups, &count) < 0;
}
C
cat >"$floor/floor.cpp" <<'CPP'
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
  std::string name(argc > 0 ? argv[0] : "");
  try {
    throw std::runtime_error("a floor: " + name);
  } catch (const std::runtime_error& error) {
    return error.what()[0] == 'a' ? 0 : 1;
  }
}
CPP
# As CMake builds oskiver: the package's flags, then the build type's, the
# project's definitions and its options for the program.
read -ra cppflags <<<"$(dpkg-buildflags --get CPPFLAGS)"
read -ra cflags <<<"$(dpkg-buildflags --get CFLAGS)"
read -ra cxxflags <<<"$(dpkg-buildflags --get CXXFLAGS)"
read -ra ldflags <<<"$(dpkg-buildflags --get LDFLAGS)"
project=(-O2 -g -DNDEBUG -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -ffunction-sections -fdata-sections)
linked=(-static-libgcc "-Wl,--as-needed" "-Wl,--gc-sections")
cc "${cppflags[@]}" "${cflags[@]}" "${project[@]}" "${ldflags[@]}" "${linked[@]}" \
  -o "$floor/floor-c.built" "$floor/floor.c"
cc "${cppflags[@]}" "${cflags[@]}" "${project[@]}" "${ldflags[@]}" "${linked[@]}" \
  -o "$floor/floor-nss.built" "$floor/floor-nss.c"
c++ "${cppflags[@]}" "${cxxflags[@]}" "${project[@]}" -std=c++20 "${ldflags[@]}" -static-libstdc++ \
  "${linked[@]}" -o "$floor/floor-cxx.built" "$floor/floor.cpp"
for program in floor-c floor-nss floor-cxx; do
  strip --remove-section=.comment --remove-section=.note -o "$floor/$program" "$floor/$program.built"
done
chmod 755 "$floor" "$floor/floor-c" "$floor/floor-nss" "$floor/floor-cxx"
owner_uid=$(id -u nobody 2>/dev/null || echo 65534)
ls -l "$floor/floor-c" "$floor/floor-cxx" "$binary" "$(readlink -f /bin/true)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
setsid -w python3 "$work/paired.py" "$game" floors \
  "floor: a C program / /bin/true" "$floor/floor-c" \
  "floor: a C++ program linked as oskiver / /bin/true" "$floor/floor-cxx" \
  "floor: a C program asking the owner's entry and groups (NSS) / /bin/true" \
  "$floor/floor-nss $owner_uid"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
# Instructions from exec to exit (callgrind's total Ir; valgrind's own
# preloaded start is counted alike in each).
instructions() {  # NAME COMMAND...
  local name=$1 out=$work/callgrind.out.$1
  shift
  rm -f "$out"
  (cd "$game" && : >twsmf.dat &&
    { setsid -w valgrind --tool=callgrind --callgrind-out-file="$out" --log-file="$out.log" "$@" \
        >/dev/null 2>&1 || true; })
  if [ -s "$out" ]; then
    sed -n 's/^\(summary\|totals\): *//p' "$out" | head -n 1
  else
    echo "none: callgrind failed, see $out.log"
  fi
}
echo
printf '%-44s %12s %13s\n' "" "page faults" "instructions"
printf '%-44s %12s %13s\n' "(perf stat, 200 runs; callgrind, total Ir)" "" ""
printf '%-44s %12s %13s\n' "/bin/true" "$true_faults" "$(instructions true /bin/true)"
printf '%-44s %12s %13s\n' "floor: a C program" "$(faults "$game" "$floor/floor-c")" \
  "$(instructions floor-c "$floor/floor-c")"
printf '%-44s %12s %13s\n' "floor: a C++ program linked as oskiver" "$(faults "$game" "$floor/floor-cxx")" \
  "$(instructions floor-cxx "$floor/floor-cxx")"
printf '%-44s %12s %13s\n' "floor: a C program asking the owner (NSS)" \
  "$(faults "$game" "$floor/floor-nss" "$owner_uid")" \
  "$(instructions floor-nss "$floor/floor-nss" "$owner_uid")"
printf '%-44s %12s %13s\n' "oskiver, the start alone (no arguments)" "$start_faults" \
  "$(instructions start "$binary")"
printf '%-44s %12s %13s\n' "oskiver, a whole run" "$run_faults" \
  "$(instructions run "$binary" F:-4 I:BIG.DAT)"

echo
echo "== what a call and a page cost here (pinned to processor $BENCH_CPU; each the median of 9 rounds' means)"
# A program of its own measures, on this machine and kernel, what the docs
# price a run's calls and faults at: a system call that does nothing, the
# look at a file of the game directory (newfstatat), an open and its close,
# and a fault on an anonymous page never touched (a write to each of N fresh
# pages, less the same loop over pages already there).
cat >"$work/calibrate.c" <<'C'
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { kRounds = 9, kCalls = 100000, kOpens = 20000, kPages = 4096 };

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}

static int Compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double Median(double* means) {
  qsort(means, kRounds, sizeof means[0], Compare);
  return means[kRounds / 2];
}

static void Fail(const char* what) {
  perror(what);
  exit(1);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: calibrate FILE\n");
    return 2;
  }
  const char* name = argv[1];
  long page = sysconf(_SC_PAGESIZE);
  double getppid_ns[kRounds], stat_ns[kRounds], open_ns[kRounds], fault_ns[kRounds];
  for (int round = 0; round < kRounds; ++round) {
    double start = Now();
    for (int i = 0; i < kCalls; ++i) syscall(SYS_getppid);
    getppid_ns[round] = (Now() - start) / kCalls;

    struct stat st;
    start = Now();
    for (int i = 0; i < kCalls; ++i)
      if (syscall(SYS_newfstatat, AT_FDCWD, name, &st, 0) != 0) Fail(name);
    stat_ns[round] = (Now() - start) / kCalls;

    start = Now();
    for (int i = 0; i < kOpens; ++i) {
      int fd = open(name, O_RDONLY | O_CLOEXEC);
      if (fd < 0) Fail(name);
      close(fd);
    }
    open_ns[round] = (Now() - start) / kOpens;

    // Small pages, as a run's are: no transparent huge page for the region.
    size_t size = (size_t)kPages * (size_t)page;
    volatile char* pages = mmap(NULL, size, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) Fail("mmap");
    madvise((void*)pages, size, MADV_NOHUGEPAGE);
    start = Now();
    for (int i = 0; i < kPages; ++i) pages[(size_t)i * (size_t)page] = 1;
    double fresh = Now() - start;
    start = Now();
    for (int i = 0; i < kPages; ++i) pages[(size_t)i * (size_t)page] = 2;
    double touched = Now() - start;
    fault_ns[round] = (fresh - touched) / kPages;
    munmap((void*)pages, size);
  }
  printf("%-58s %6.0f ns\n", "one cheap system call (syscall(SYS_getppid))", Median(getppid_ns));
  printf("%-58s %6.0f ns\n", "newfstatat of a file in the game directory", Median(stat_ns));
  printf("%-58s %6.0f ns\n", "open and close of that file", Median(open_ns));
  printf("%-58s %6.0f ns\n", "one anonymous page fault (a write to a fresh 4 KiB page)",
         Median(fault_ns));
  return 0;
}
C
cc -O2 -Wall -Wextra -Werror -o "$work/calibrate" "$work/calibrate.c"
(cd "$game" && setsid -w taskset -c "$BENCH_CPU" "$work/calibrate" twdata.dat)

echo
echo "== peak memory (maximum resident set size, /usr/bin/time, the median of 21 runs; aim: at most 2 MiB)"
peak() {
  (cd "$game" && for _ in $(seq 21); do
     setsid -w /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
   done | sort -n | sed -n 11p)
}
for database in BIG.DAT SMALL.DAT; do
  echo "a run with $database: $(peak "$binary" F:-4 "I:$database") KiB"
done
echo "/bin/true: $(peak /bin/true) KiB (the timing process's own, before the program replaces it, is a floor)"

cd "$game"
echo
echo "== oskiver-db at size: sparse files, output to /dev/null"
python3 - <<'PY'
import struct
def post(text):
    return (bytes([160]) + text.ljust(160, b" ") + struct.pack("<hh", 5, 1)
            + bytes([11]) + b"12:00:00".ljust(11, b" ") + bytes([8]) + b"03-07-05")
def sparse(name, size, head=b"", tail=b""):
    with open(name, "wb") as f:
        f.write(head)
        f.truncate(size)
        if tail:
            f.seek(size - len(tail))
            f.write(tail)
# 500 MB of posts, the last of them real; 1 GiB texts: 40,000 message lines
# then nothing but zeros, and zeros only (no line end at all).
sparse("twsmf500.dat", 500_000_000 // 186 * 186, tail=post(b"the last post of 500 MB"))
sparse("lines1g.txt", 1 << 30, head=b"".join(b"message %d\n" % k for k in range(40000)))
sparse("zeros1g.txt", 1 << 30)
PY
ls -ls twsmf500.dat lines1g.txt zeros1g.txt
setsid -w hyperfine -N -i --warmup 20 --min-runs 200 --export-json db-timing.json \
  -n "posts --last 1, 500 MB" "$db posts --last 1 twsmf500.dat" \
  -n "build, 1 GiB of lines" "$db build lines1g.txt NEW.DAT" \
  -n "build, 1 GiB of zeros" "$db build zeros1g.txt NEW.DAT" \
  -n "build, /dev/zero" "$db build /dev/zero NEW.DAT"
setsid -w /usr/bin/time -v "$db" posts twsmf500.dat 2>time.txt >/dev/null
echo "posts, all of 500 MB: $(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' time.txt) (m:ss) wall clock, $(grep 'Maximum resident set size' time.txt | sed 's/^[[:space:]]*//')"
rm -f peaks.txt
for run in "posts --last 1 twsmf500.dat" "build lines1g.txt NEW.DAT" "build zeros1g.txt NEW.DAT" \
           "build /dev/zero NEW.DAT"; do
  # shellcheck disable=SC2086
  setsid -w /usr/bin/time -v "$db" $run 2>time.txt >/dev/null || true
  echo "$run: $(grep 'Maximum resident set size' time.txt | sed 's/^[[:space:]]*//')"
  { grep -v '^[[:space:]]' time.txt || true; } | head -n 1 | sed 's/^/  /'
  grep 'Maximum resident set size' time.txt | awk '{print $NF}' >>peaks.txt
done
[ ! -e NEW.DAT ] || { echo "bench: a refused build left NEW.DAT" >&2; exit 1; }
python3 - <<'PY'
import json
results = {r["command"]: r for r in json.load(open("db-timing.json"))["results"]}
peaks = [int(p) for p in open("peaks.txt").read().split()]
for name, r in results.items():
    print("%-26s mean %8.1f us (median %8.1f us, max %8.1f us)"
          % (name, r["mean"] * 1e6, r["median"] * 1e6, max(r["times"]) * 1e6))
posts = results["posts --last 1, 500 MB"]
builds = [results[n] for n in results if n.startswith("build")]
print("aim: posts --last 1 of 500 MB under 10 ms and 4 MiB: %s (%.2f ms, %d KiB)"
      % ("met" if posts["mean"] < 0.010 and peaks[0] < 4096 else "missed",
         posts["mean"] * 1e3, peaks[0]))
print("aim: a build of 1 GiB refused under 1 s and 8 MiB: %s (at most %.2f ms, %d KiB)"
      % ("met" if max(max(b["times"]) for b in builds) < 1 and max(peaks[1:]) < 8192
         else "missed", max(max(b["times"]) for b in builds) * 1e3, max(peaks[1:])))
PY
rm -f peaks.txt twsmf500.dat lines1g.txt zeros1g.txt

echo
echo "machine: $(nproc) processors, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), Linux $(uname -r); load now $(cut -d' ' -f1-3 /proc/loadavg)"

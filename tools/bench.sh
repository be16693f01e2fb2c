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
for tool in hyperfine strace setsid taskset perf python3 dpkg-buildflags; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=("/usr/bin/time (package time)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: missing ${missing[*]}; on Debian: apt-get install hyperfine strace util-linux linux-perf python3 dpkg-dev time" >&2
  exit 1
fi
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
bin=$(cd "$build" && pwd)/shipped
mkdir -p "$bin"
for program in oskiver oskiver-db; do
  strip --remove-section=.comment --remove-section=.note -o "$bin/$program" "$build/$program"
done
binary=$bin/oskiver
db=$bin/oskiver-db
chmod 755 "$bin" "$binary" "$db"

game=$(cd "$build" && pwd)/game
owner_game=$(cd "$build" && pwd)/owner-game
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

echo
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minutes), $(nproc) processors"
setsid -w python3 - "$binary" "$game" "$owner_layout" <<'PY'
import os, resource, statistics, subprocess, sys, time
binary, game, owner = sys.argv[1], sys.argv[2], sys.argv[3]
allowed = sorted(os.sched_getaffinity(0))
cpu = os.environ.get("BENCH_CPU", str(allowed[-1]))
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
print("pinned to processor %s; %d pairs of %d-run loops under sh, each pair in turn" % (cpu, PAIRS, RUNS))
print("%-44s %7s %15s  %9s %9s  %s" % ("what", "median", "spread", "A a run", "B a run", "aim"))
for what, a, b, aim in cases:
    median, low, high, walls = paired(a, b)
    ta = statistics.median(w[0] for w in walls) / RUNS
    tb = statistics.median(w[1] for w in walls) / RUNS
    print("%-44s %7.3f %7.3f-%-7.3f  %6.0f us %6.0f us  at most %.2f: %s"
          % (what, median, low, high, ta * 1e6, tb * 1e6, aim, "met" if median <= aim else "missed"))
PY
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
faults() {
  (cd "$1" && shift && : >twsmf.dat && setsid -w perf stat -r 200 -x, -e page-faults "$@" 2>&1 >/dev/null |
    cut -d, -f1)
}
true_faults=$(faults "$game" /bin/true)
run_faults=$(faults "$game" "$binary" F:-4 I:BIG.DAT)
echo "a run, the user's own directory: $run_faults"
[ -z "$owner_layout" ] || echo "a run, root acting as the owner: $(faults "$owner_layout" "$binary" F:-4 I:BIG.DAT)"
echo "the start alone: $(faults "$game" "$binary")"
echo "/bin/true: $true_faults"
python3 - "$true_faults" "$run_faults" <<'PY'
import sys
floor, run = (float(x) for x in sys.argv[1:])
print("a run's faults against /bin/true's: %+.0f; aim within 10: %s"
      % (run - floor, "met" if run - floor <= 10 else "missed"))
PY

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

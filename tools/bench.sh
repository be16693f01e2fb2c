#!/usr/bin/env bash
# The cost of one run of oskiver, for docs/performance.md: an optimised build,
# a game of 200 players with a database of 30,000 messages (and one of 25 for
# comparison), timed with hyperfine against /bin/true as the floor of
# starting a process; then one run's system calls (strace -c) and its peak
# memory (/usr/bin/time -v).  Then oskiver-db at size, with sparse files that
# take no room on disk: posts --last 1 of a 500 MB twsmf.dat, the whole of it,
# and builds refused from 1 GiB texts, their times and peak memory.
#
#   tools/bench.sh [BUILD_DIR]        (default build-bench)
#
# Every run goes without a controlling terminal (setsid), as from a
# scheduled event, with its output to /dev/null.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-bench}
missing=()
for tool in hyperfine strace setsid python3; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x /usr/bin/time ] || missing+=("/usr/bin/time (package time)")
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench: missing ${missing[*]}; on Debian: apt-get install hyperfine strace time" >&2
  exit 1
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DOSKIVER_TESTS=OFF -DOSKIVER_WERROR=ON >/dev/null
cmake --build "$build" --target oskiver oskiver-db -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
binary=$(cd "$build" && pwd)/oskiver
db=$(cd "$build" && pwd)/oskiver-db
game="$build/game"
rm -rf "$game"
mkdir -p "$game"

python3 - "$game" <<'PY'
import os, sys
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
PY
ls -l "$game"
cd "$game"

echo
echo "== hyperfine: a whole run, output to /dev/null, against /bin/true"
setsid -w hyperfine -N --warmup 100 --min-runs 2000 --prepare "truncate -s 0 twsmf.dat" \
  --export-json timing.json \
  -n "/bin/true" "/bin/true" \
  -n "oskiver, 30,000 messages" "$binary F:-4 I:BIG.DAT" \
  -n "oskiver, 25 messages" "$binary F:-4 I:SMALL.DAT"
python3 - <<'PY'
import json
results = {r["command"]: r for r in json.load(open("timing.json"))["results"]}
floor = results["/bin/true"]["mean"]
for name in ("oskiver, 30,000 messages", "oskiver, 25 messages"):
    r = results[name]
    print("%-26s mean %7.1f us (median %7.1f us)  ratio to /bin/true %.2f"
          % (name, r["mean"] * 1e6, r["median"] * 1e6, r["mean"] / floor))
print("%-26s mean %7.1f us (median %7.1f us)"
      % ("/bin/true", floor * 1e6, results["/bin/true"]["median"] * 1e6))
worst = max(results[name]["mean"] for name in results if name != "/bin/true") / floor
print("aim: a run within 1.5 x /bin/true: %s (%.2f)" % ("met" if worst <= 1.5 else "missed", worst))
PY

echo
echo "== strace -c: one run with the 30,000-message database"
setsid -w strace -c -o strace.txt "$binary" F:-4 I:BIG.DAT >/dev/null
cat strace.txt

echo
echo "== system calls of a redirected run in a small game, against /bin/true (aim: at most 60)"
setsid -w strace -f -o calls.txt "$binary" F:-4 I:SMALL.DAT >/dev/null
setsid -w strace -f -o true-calls.txt /bin/true
python3 - <<'PY'
def calls(name):
    # One line a call; the last lines are the exit and its notice.
    return [line for line in open(name) if not line.startswith("+++") and "exited with" not in line]
run, floor = calls("calls.txt"), calls("true-calls.txt")
print("oskiver: %d system calls, /bin/true: %d; aim of at most 60: %s"
      % (len(run), len(floor), "met" if len(run) <= 60 else "missed"))
PY

echo
echo "== paired in one loop: /bin/true and a run, in turn, 2,000 pairs (aim: at most 1.05)"
setsid -w python3 - "$binary" <<'PY'
import os, statistics, subprocess, sys, time
binary = sys.argv[1]
null = open(os.devnull, "wb")
def once(argv):
    start = time.perf_counter_ns()
    subprocess.run(argv, stdout=null, stderr=null, stdin=subprocess.DEVNULL)
    return time.perf_counter_ns() - start
ratios = []
for i in range(2100):
    open("twsmf.dat", "wb").close()
    floor = once(["/bin/true"])
    run = once([binary, "F:-4", "I:SMALL.DAT"])
    if i >= 100:  # the first hundred warm the caches
        ratios.append(run / floor)
ratio = statistics.median(ratios)
print("median of the pairs' ratios: %.3f; aim of at most 1.05: %s"
      % (ratio, "met" if ratio <= 1.05 else "missed"))
PY

echo
echo "== /usr/bin/time -v: peak memory of one run"
for database in BIG.DAT SMALL.DAT; do
  setsid -w /usr/bin/time -v "$binary" F:-4 "I:$database" 2>time.txt >/dev/null
  echo "$database: $(grep 'Maximum resident set size' time.txt | sed 's/^[[:space:]]*//')"
done
echo "/bin/true: $(setsid -w /usr/bin/time -v /bin/true 2>&1 >/dev/null | grep 'Maximum resident' | sed 's/^[[:space:]]*//')"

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
echo "machine: $(nproc) processors, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), Linux $(uname -r)"

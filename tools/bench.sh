#!/usr/bin/env bash
# The cost of one run of oskiver, for docs/performance.md: an optimised build,
# a game of 200 players with a database of 30,000 messages (and one of 25 for
# comparison), timed with hyperfine against /bin/true as the floor of
# starting a process; then one run's system calls (strace -c) and its peak
# memory (/usr/bin/time -v).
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
cmake --build "$build" --target oskiver -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
binary=$(cd "$build" && pwd)/oskiver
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
echo "== /usr/bin/time -v: peak memory of one run"
for database in BIG.DAT SMALL.DAT; do
  setsid -w /usr/bin/time -v "$binary" F:-4 "I:$database" 2>time.txt >/dev/null
  echo "$database: $(grep 'Maximum resident set size' time.txt | sed 's/^[[:space:]]*//')"
done
echo "/bin/true: $(setsid -w /usr/bin/time -v /bin/true 2>&1 >/dev/null | grep 'Maximum resident' | sed 's/^[[:space:]]*//')"

echo
echo "machine: $(nproc) processors, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), Linux $(uname -r)"

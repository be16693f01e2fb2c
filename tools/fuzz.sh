#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, all at once, each
# from its seed corpus in tests/fuzz/corpus/<target>/, and fails when any of
# them finds a crash, a leak, a time-out or a sanitizer report.
#
#   tools/fuzz.sh [BUILD_DIR]       (default build-fuzz; FUZZ_SECONDS, default 30)
#
# New inputs go to BUILD_DIR/fuzz-corpus/<target>/, inputs that fail (crash-,
# leak-, timeout-, slow-unit-...) to BUILD_DIR/fuzz-artifacts/, and the
# fuzzers run in BUILD_DIR, so the tree keeps only the seeds; a file that
# appears at the top of the tree all the same fails the run.
# Without -e, so that every target's outcome is gathered: each step that the
# rest cannot do without stops the script itself.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
tree=$PWD

build=$(realpath -m "${1:-build-fuzz}")
seconds=${FUZZ_SECONDS:-30}
targets=(read_number command_line dos_name screen player_scan)

# A twdata.dat reaches block 260 at 32,802 bytes.
declare -A extra=([player_scan]="-max_len=40000")

mkdir -p "$build/fuzz-artifacts"
top_before=$(LC_ALL=C ls -A "$tree")
pids=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/${target}_fuzz"
  if [ ! -x "$binary" ]; then
    echo "fuzz: $binary is missing (make fuzz builds it)" >&2
    exit 1
  fi
  mkdir -p "$build/fuzz-corpus/$target"
  # shellcheck disable=SC2086
  (cd "$build" && exec "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$target-" ${extra[$target]:-} \
    "$build/fuzz-corpus/$target" "$tree/tests/fuzz/corpus/$target") \
    >"$build/fuzz-artifacts/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$build/fuzz-artifacts/$target.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target: ${runs:-?} runs in ${seconds}s, nothing found"
  else
    failed=1
    echo "fuzz: $target FAILED; the end of $log:"
    tail -n 40 "$log"
  fi
done

strays=$(LC_ALL=C comm -13 <(echo "$top_before") <(LC_ALL=C ls -A "$tree"))
if [ -n "$strays" ]; then
  failed=1
  echo "fuzz: files appeared at the top of the tree: $strays"
fi
exit $failed

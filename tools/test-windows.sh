#!/usr/bin/env bash
# The Windows build's tests, run by tools/wine-run.sh inside its Wine:
#   tools/test-windows.sh BUILD_WIN
# the unit tests (cross-built in BUILD_WIN/unit) through ctest, which starts
# them under Wine, then every black-box test against oskiver.exe and
# oskiver-db.exe through the runner prefix.
# Without -e, so that every test file runs and the status gathers them: each
# step that the rest cannot do without stops the script itself.
set -uo pipefail
build=$(cd "$1" && pwd) || { echo "test-windows: no build directory '$1'" >&2; exit 1; }
cd "$(dirname "$0")/.." || exit 1
status=0

ctest --test-dir "$build/unit" --output-on-failure || status=1

export OSKIVER="$build/oskiver.exe" OSKIVER_DB="$build/oskiver-db.exe" OSKIVER_HOST=wine
export OSKIVER_BUILD="$build"
cd tests/blackbox || exit 1
for test_file in test_*.py; do
  # The comparison with another CPU's build is the cross builds' own; the
  # Windows build is compared with the POSIX one in test_windows_console.
  [ "$test_file" = test_cross.py ] && continue
  # The shared file systems are Linux's own mounts (GlusterFS, bindfs), made
  # natively by make test-shared; a Windows game on a share is the server's.
  if [ "$test_file" = test_several_machines.py ]; then
    echo "== ${test_file%.py} (Wine): skipped: GlusterFS and bindfs mounts are Linux's, tested natively by make test-shared"
    continue
  fi
  echo "== ${test_file%.py} (Wine)"
  python3 -m unittest -v "${test_file%.py}" || status=1
done
exit $status

#!/usr/bin/env bash
# The cases that the last ctest run in BUILD_DIR skipped, one a line, each
# with its reason, from the run's log: the black-box tests' (unittest's
# "... skipped 'why'") and the unit tests' (GoogleTest's "[  SKIPPED ]", the
# reason on the line after "Skipped"). Prints nothing when none was skipped.
#
#   tools/test-skips.sh BUILD_DIR
set -euo pipefail

log=${1:?usage: tools/test-skips.sh BUILD_DIR}/Testing/Temporary/LastTest.log
[ -f "$log" ] || { echo "test-skips: no test log in $log" >&2; exit 2; }

awk '
  # unittest -v: "name (module.Class.name) ... skipped '"'"'why'"'"'", or the
  # verdict on a line of its own after what the case wrote.
  / \.\.\. skipped / { sub(/^ */, ""); sub(/ \.\.\. skipped /, ": "); print "  " $0; next }
  /^skipped ["'"'"']/ { sub(/^skipped /, ""); print "  (a black-box case): " $0; next }
  # GoogleTest: "file:line: Skipped", the reason, then "[  SKIPPED ] Suite.Name (N ms)".
  /: Skipped$/ { getline why; next }
  /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ { print "  " $4 ": " why; why = "" }
' "$log" | sort -u

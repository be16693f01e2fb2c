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
  # unittest -v: "name (module.Class.name) ... skipped '"'"'why'"'"'", a subtest
  # with its parameters after it, or the verdict on a line of its own after
  # what the case wrote; shown as "module.Class.name [(parameters)]: why".
  / \.\.\. skipped / {
    at = index($0, " ... skipped ")
    case = substr($0, 1, at - 1); why = substr($0, at + 13)
    sub(/^ */, "", case)
    paren = index(case, " (")
    if (paren > 0) {
      case = substr(case, paren + 2); shut = index(case, ")")
      case = substr(case, 1, shut - 1) substr(case, shut + 1)
    }
    print "  " case ": " why; why = ""; next
  }
  /^skipped ["'"'"']/ { sub(/^skipped /, ""); print "  (a black-box case): " $0; next }
  # GoogleTest: "file:line: Skipped", the reason, then "[  SKIPPED ] Suite.Name (N ms)".
  /: Skipped$/ { getline why; next }
  /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ { print "  " $4 ": " why; why = "" }
' "$log" | sort -u

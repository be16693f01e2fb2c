#!/usr/bin/env bash
# Prints the project's version, the one written in the top CMakeLists.txt's
# project(oskiver VERSION ...), and checks the files that must agree with it:
# the Debian changelog's top entry names that version, and the manual pages
# take it from the build (their .TH line holds @PROJECT_VERSION@, which CMake
# fills in).  A file that disagrees is named and the script exits with 1.
#
#   tools/check-version.sh [ROOT]      (default: this script's tree)
set -euo pipefail

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

version=$(sed -n 's/^project(oskiver VERSION \([0-9][0-9.]*\)[ )].*/\1/p' "$root/CMakeLists.txt")
if [ -z "$version" ]; then
  echo "check-version: CMakeLists.txt has no project(oskiver VERSION ...) line" >&2
  exit 1
fi

status=0
changelog=packaging/deb/changelog
logged=$(sed -n '1s/^oskiver (\([^)]*\)) .*/\1/p' "$root/$changelog")
if [ "$logged" != "$version" ]; then
  echo "check-version: $changelog: its top entry is for '${logged:-no version}'," \
       "the project (CMakeLists.txt) is at $version; add an entry for $version at its top" >&2
  status=1
fi
for page in docs/oskiver.1 docs/oskiver-db.1; do
  if ! grep -q '^\.TH .*"oskiver @PROJECT_VERSION@"' "$root/$page"; then
    echo "check-version: $page: its .TH line must name the version as" \
         "\"oskiver @PROJECT_VERSION@\", which the build fills in" >&2
    status=1
  fi
done
[ $status -eq 0 ] || exit 1
echo "$version"

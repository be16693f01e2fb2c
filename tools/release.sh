#!/usr/bin/env bash
# Builds every download of a release into DIST, from the committed tree:
#
#   tools/release.sh DIST BUILD_DIR [JOBS]
#
#   oskiver_<version>_amd64.deb, _arm64.deb, _armhf.deb
#                                 the Debian packages (make package; the ARM
#                                 ones with the toolchain files of
#                                 cmake/toolchains/), each checked by lintian
#   oskiver-<version>-windows-x64.zip
#                                 the Windows programs (make windows)
#   oskiver-<version>.tar.gz      the source: git archive of HEAD, in a top
#                                 folder oskiver-<version>/
#   SHA256SUMS                    over all of them, for sha256sum -c
#
# It refuses to start, naming the files, when a tracked file has changes
# that are not committed (the downloads would not be those of any commit),
# and when a file that states the version disagrees with the project's
# (tools/check-version.sh).  Every build starts from an empty BUILD_DIR.
#
# The same commit gives the same bytes, wherever it is cloned and whenever
# it is built: the dates are the changelog's top entry's (SOURCE_DATE_EPOCH)
# or, in the source archive, the commit's; archive members are sorted and
# carry fixed owners and modes; the compilers map the source folder away
# (-ffile-prefix-map); the time zone, the locale and the umask are fixed.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 DIST BUILD_DIR [JOBS]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
dist=$1
build=$2
jobs=${3:-$(nproc 2>/dev/null || echo 2)}
# The build trees are removed before each release: BUILD_DIR must be a
# folder of the tree that holds no tracked file.
case $build in
  "" | . | ./ | /* | ../* | */../*) echo "release: BUILD_DIR must be a folder inside the tree, not '$build'" >&2; exit 2 ;;
esac
if [ -n "$(git ls-files -- "$build" 2>/dev/null | head -1)" ]; then
  echo "release: $build holds tracked files; give a folder of its own" >&2
  exit 2
fi

export LC_ALL=C TZ=UTC
umask 022

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "release: $root is not a git work tree; a release is made from a clone" >&2
  exit 1
fi
changed=$(git status --porcelain --untracked-files=no)
if [ -n "$changed" ]; then
  echo "release: uncommitted changes to tracked files; commit or stash them first:" >&2
  printf '%s\n' "$changed" | sed 's/^.. /  /' >&2
  exit 1
fi
version=$(tools/check-version.sh "$root") || {
  echo "release: the versions disagree (see above)" >&2
  exit 1
}
host=$(dpkg --print-architecture)
if [ "$host" != amd64 ]; then
  echo "release: the release is built on amd64 (this machine is $host)" >&2
  exit 1
fi

SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/deb/changelog -S Timestamp)
export SOURCE_DATE_EPOCH
commit=$(git rev-parse HEAD)
echo "release: oskiver $version from $commit"

# Of DIST only the downloads of a release (this one's or an older one's)
# are removed, so that it holds this release alone.
rm -rf "$build"
mkdir -p "$build" "$dist"
rm -f "$dist"/oskiver_*.deb "$dist"/oskiver-*.zip "$dist"/oskiver-*.tar.gz "$dist/SHA256SUMS"
files=()

# The packages, each in a build tree of its own; lintian must find nothing
# to say about them, not even information or pedantic tags, with one
# exception: spelling-error-in-binary reads the compiled code's bytes, where
# the compiler lays a message's text down in pieces of its own choosing (a
# short string is built from 8-byte words), so that "or more" can show as
# "or mor" beside "e".  The texts themselves are the source's.  And
# hardening-no-fortify-functions, information lintian gives from the
# imported names alone: the programs are built with _FORTIFY_SOURCE (the
# package's flags), but once the post's date and time were made digit by
# digit oskiver makes no call whose checked form the compiler can choose
# (the sizes of its reads and copies are not known at compile time), so no
# __*_chk name is left for lintian to find.
for arch in amd64 arm64 armhf; do
  case $arch in
    amd64) toolchain= ;;
    arm64) toolchain=-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/aarch64.cmake ;;
    armhf) toolchain=-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/armhf.cmake ;;
  esac
  echo "release: the $arch package"
  "${MAKE:-make}" --no-print-directory package JOBS="$jobs" BUILD="$build/debs" BUILD_DEB="$build/deb-$arch" \
    DEB_ARCH="$arch" DEB_CMAKE_ARGS="$toolchain" >"$build/deb-$arch.log" 2>&1 || {
    cat "$build/deb-$arch.log" >&2
    echo "release: make package for $arch failed (log above: $build/deb-$arch.log)" >&2
    exit 1
  }
  deb=oskiver_${version}_$arch.deb
  status=0
  report=$(lintian --fail-on error,warning --display-info --pedantic "$build/debs/$deb" 2>&1) ||
    status=$?
  tags=$(printf '%s\n' "$report" | grep -E '^[EWIPX]: ' |
    grep -v -E '^I: oskiver: (spelling-error-in-binary|hardening-no-fortify-functions) ' || true)
  if [ $status -ne 0 ] || [ -n "$tags" ]; then
    echo "release: lintian on $deb (exit code $status):" >&2
    printf '%s\n' "$report" >&2
    exit 1
  fi
  cp "$build/debs/$deb" "$dist/"
  files+=("$deb")
done

echo "release: the Windows zip"
"${MAKE:-make}" --no-print-directory windows JOBS="$jobs" BUILD_WIN="$build/windows" >"$build/windows.log" 2>&1 || {
  cat "$build/windows.log" >&2
  echo "release: make windows failed (log above: $build/windows.log)" >&2
  exit 1
}
zip=oskiver-$version-windows-x64.zip
cp "$build/windows/$zip" "$dist/"
files+=("$zip")

# git archive writes the members in the tree's order, owned by root (0/0),
# with the commit's date and the commit's id in the header; gzip -n leaves
# out the name and date of its own.
echo "release: the source archive"
source=oskiver-$version.tar.gz
git -c tar.umask=022 archive --format=tar --prefix="oskiver-$version/" "$commit" |
  gzip -9n >"$dist/$source"
files+=("$source")

(cd "$dist" && sha256sum "${files[@]}") >"$dist/SHA256SUMS"
echo "release: $dist"
(cd "$dist" && ls -l "${files[@]}" SHA256SUMS)

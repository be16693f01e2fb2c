#!/usr/bin/env bash
# Builds the Debian package oskiver_<version>_<arch>.deb from a configured and
# built CMake tree: the programs are installed stripped into a staging tree
# under /usr, the manual pages and the changelog gzipped, the copyright file
# and the package's control data added, and the dependencies computed from the
# programs by dpkg-shlibdeps.
#
#   tools/build-deb.sh BUILD_DIR OUTPUT_DIR [ARCH]
#
# ARCH defaults to `dpkg --print-architecture`; a cross build names the
# architecture of its programs.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 BUILD_DIR OUTPUT_DIR [ARCH]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
data="$root/packaging/deb"

missing=()
for tool in dpkg dpkg-architecture dpkg-deb dpkg-shlibdeps dpkg-parsechangelog gzip md5sum; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "build-deb: missing ${missing[*]}; install them with: apt-get install dpkg-dev gzip coreutils" >&2
  exit 1
fi

arch=${3:-$(dpkg --print-architecture)}
# The project's version; the changelog's top entry must name it.
version=$("$root/tools/check-version.sh" "$root")
# The package's time stamps are the changelog's, so that the same tree always
# gives the same package.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$data/changelog" -S Timestamp)
export SOURCE_DATE_EPOCH

# The staging tree lies where dpkg-shlibdeps looks for a package's files:
# debian/<package> of a minimal source tree of its own.
umask 022
work="$build/deb"
stage="$work/debian/oskiver"
rm -rf "$work"
mkdir -p "$work/debian"
printf 'Source: oskiver\n\nPackage: oskiver\nArchitecture: any\n' >"$work/debian/control"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null

doc="$stage/usr/share/doc/oskiver"
mkdir -p "$doc"
install -m 644 "$data/copyright" "$doc/copyright"
gzip -9n <"$data/changelog" >"$doc/changelog.gz"
for page in "$stage"/usr/share/man/man1/*.1; do
  gzip -9nf "$page"
done

# Stripped as Debian strips programs: symbols, debugging data and the
# compiler's notes go; the build id stays. The build's own strip, so that a
# cross build strips with its toolchain's.
strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")
programs=(debian/oskiver/usr/bin/oskiver debian/oskiver/usr/bin/oskiver-db)
for program in "${programs[@]}"; do
  [ -x "$work/$program" ] || { echo "build-deb: $work/$program was not installed" >&2; exit 1; }
  "${strip:-strip}" --remove-section=.comment --remove-section=.note "$work/$program"
done

# A cross build's C library is the one of Debian's cross toolchain, under
# /usr/<triplet>/lib; the package depends on it as its own architecture's.
search=()
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
  [ -d "/usr/$triplet/lib" ] && search=("-l/usr/$triplet/lib")
fi
mkdir -p "$stage/DEBIAN"
depends=$(cd "$work" && DEB_HOST_ARCH="$arch" dpkg-shlibdeps -O "${search[@]}" "${programs[@]}" |
  sed -n -e "s/:$arch\b//g" -e 's/^shlibs:Depends=//p')
if [ -z "$depends" ]; then
  echo "build-deb: dpkg-shlibdeps found no dependencies for the programs" >&2
  exit 1
fi

find "$stage" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
installed_size=$(du -sk --apparent-size "$stage/usr" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@DEPENDS@/$depends/" \
    -e "s/@INSTALLED_SIZE@/$installed_size/" "$data/control.in" >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

deb="$out/oskiver_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"

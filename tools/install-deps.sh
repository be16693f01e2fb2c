#!/usr/bin/env bash
# Checks that every tool a build or test target uses is on this machine, and
# installs what is missing with apt-get: directly as root, through `sudo -n`
# where that works without a password, and otherwise prints the one apt-get
# command to run as root and exits with 1.  With NO_INSTALL set (to anything
# but 0 or nothing), as for a packager's build root where nothing may be
# fetched, it never installs: it prints that command and exits with 1.
#
#   tools/install-deps.sh [GROUP...]      (default: native)
#
# Groups (each names everything its target needs, so one is enough):
#   build          make / make build / make install: cmake, a C++ compiler
#                  (c++, from g++), make
#   demo           make demo: the build, and python3
#   native         make test: the build, python3, GoogleTest, tmux, bash and
#                  its completion helpers (bash-completion), faketime and
#                  libfaketime, setpriv, unshare and prlimit, mount and umount,
#                  strace, bindfs (a FUSE mount for check's look at the file
#                  system)
#   asan           make test-asan: as native (g++ brings its sanitizer runtimes)
#   fuzz           make fuzz: cmake, make, clang and its libFuzzer runtime
#   bench          make bench: the build, hyperfine, strace, setsid, setarch, time, taskset, perf,
#                  dpkg-buildflags, valgrind
#   package        make package: the build, dpkg-dev, lintian, man-db, file;
#                  make test-package also bash and systemd (systemd-analyze
#                  verifies the example units)
#   cross-aarch64, cross-armhf, cross-s390x
#                  make test-cross ARCH=...: as native, plus the cross
#                  compiler, qemu-user and GoogleTest's sources
#   windows        the Windows build under Wine: as native, plus MinGW-w64,
#                  wine, zip and groff
#   release        make release / make test-release: as native and package,
#                  plus git, the ARM cross compilers, qemu-user, MinGW-w64,
#                  wine, groff and unzip
#   lint           the checks of .ci/run beside the builds: shellcheck
#   shared         make test-shared: as native, plus GlusterFS's server and
#                  client, bindfs, iproute2's ip, mount and umount
#   fresh          make test-fresh: mmdebstrap, unshare and chroot, mount
#
# A tool is checked by its command on PATH, or by a file it installs.
# OSKIVER_DEPS_ROOT, when set, is put before every such file's path (so the
# script's own test can make the files look missing); it never changes what
# is installed.
set -euo pipefail

root=${OSKIVER_DEPS_ROOT:-}

# Each check: "cmd NAME PACKAGE" or "file PATTERN PACKAGE" (a glob).
# The C++ compiler as CMake finds it first: c++ (Debian's g++ provides it).
build_checks=("cmd cmake cmake" "cmd c++ g++" "cmd make make")
demo_checks=("${build_checks[@]}" "cmd python3 python3")
test_checks=("cmd python3 python3"
             "file /usr/include/gtest/gtest.h libgtest-dev"
             "cmd tmux tmux"
             "cmd bash bash"
             "file /usr/share/bash-completion/bash_completion bash-completion"
             "cmd faketime faketime"
             "file /usr/lib/*/faketime/libfaketime.so.1 libfaketime"
             "cmd setpriv util-linux"
             "cmd unshare util-linux"
             "cmd prlimit util-linux"
             "cmd mount mount"
             "cmd umount mount"
             "cmd strace strace"
             "cmd bindfs bindfs")
native_checks=("${build_checks[@]}" "${test_checks[@]}")

clang_major() {
  local version
  version=$(clang++ -dumpversion 2>/dev/null || true)
  echo "${version%%.*}"
}

# The checks a cross build adds: TRIPLET QEMU-CPU.
cross_checks() {
  checks+=("cmd $1-g++ g++-$1" "cmd qemu-$2 qemu-user"
           "file /usr/src/googletest/CMakeLists.txt googletest")
}

checks=()
add_group() {
  case $1 in
    build) checks+=("${build_checks[@]}") ;;
    demo) checks+=("${demo_checks[@]}") ;;
    native | asan) checks+=("${native_checks[@]}") ;;
    fuzz)
      checks+=("cmd cmake cmake" "cmd make make" "cmd clang++ clang")
      local major
      major=$(clang_major)
      major=${major:-14}
      # Debian 12's clang is clang 14; its libFuzzer comes in libclang-rt-14-dev.
      local runtime="/usr/lib/llvm-$major/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a"
      checks+=("file $runtime libclang-rt-$major-dev")
      ;;
    bench)
      checks+=("${build_checks[@]}" "cmd python3 python3" "cmd hyperfine hyperfine"
               "cmd strace strace" "cmd setsid util-linux" "cmd setarch util-linux"
               "file /usr/bin/time time" "cmd taskset util-linux" "cmd perf linux-perf"
               "cmd dpkg-buildflags dpkg-dev" "cmd valgrind valgrind")
      ;;
    package)
      checks+=("${build_checks[@]}" "cmd dpkg-shlibdeps dpkg-dev" "cmd dpkg-deb dpkg"
               "cmd lintian lintian" "cmd man man-db" "cmd file file" "cmd bash bash"
               "cmd systemd-analyze systemd" "cmd logrotate logrotate" "file /usr/lib/python3/dist-packages/seccomp.cpython-*.so python3-seccomp"
               "file /usr/share/bash-completion/bash_completion bash-completion")
      ;;
    cross-aarch64) checks+=("${native_checks[@]}"); cross_checks aarch64-linux-gnu aarch64 ;;
    cross-armhf) checks+=("${native_checks[@]}"); cross_checks arm-linux-gnueabihf arm ;;
    cross-s390x) checks+=("${native_checks[@]}"); cross_checks s390x-linux-gnu s390x ;;
    windows)
      checks+=("${native_checks[@]}" "cmd x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64"
               "cmd wine wine" "cmd zip zip" "cmd groff groff-base")
      ;;
    release)
      checks+=("${native_checks[@]}" "cmd git git" "cmd dpkg-shlibdeps dpkg-dev" "cmd dpkg-deb dpkg"
               "cmd lintian lintian" "cmd man man-db" "cmd file file"
               "cmd aarch64-linux-gnu-g++ g++-aarch64-linux-gnu"
               "cmd arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf"
               "cmd qemu-aarch64 qemu-user" "cmd qemu-arm qemu-user"
               "cmd x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64" "cmd wine wine"
               "cmd groff groff-base" "cmd unzip unzip" "cmd sha256sum coreutils")
      ;;
    lint) checks+=("cmd shellcheck shellcheck") ;;
    shared)
      checks+=("${native_checks[@]}" "cmd glusterd glusterfs-server" "cmd gluster glusterfs-server"
               "cmd glusterfs glusterfs-client" "cmd bindfs bindfs" "cmd ip iproute2"
               "cmd mount mount" "cmd umount mount")
      ;;
    fresh)
      checks+=("cmd mmdebstrap mmdebstrap" "cmd unshare util-linux" "cmd chroot coreutils"
               "cmd mount mount" "cmd umount mount")
      ;;
    *)
      echo "install-deps: unknown group '$1' (build, demo, native, asan, fuzz, bench, package," \
           "cross-aarch64, cross-armhf, cross-s390x, windows, release, lint, shared, fresh)" >&2
      exit 2
      ;;
  esac
}

present() {  # KIND WHAT
  if [ "$1" = cmd ]; then
    command -v "$2" >/dev/null 2>&1
  else
    compgen -G "$root$2" >/dev/null
  fi
}

# Sets `packages` to the packages whose checks fail, each once, in the order
# of the checks, and `lacking` to the tools that failed them.
find_missing() {
  local check kind what package
  packages=() lacking=()
  for check in "${checks[@]}"; do
    read -r kind what package <<<"$check"
    if ! present "$kind" "$what"; then
      lacking+=("$what")
      case " ${packages[*]} " in *" $package "*) ;; *) packages+=("$package") ;; esac
    fi
  done
}

[ $# -gt 0 ] || set -- native
for group in "$@"; do add_group "$group"; done

find_missing
[ ${#packages[@]} -gt 0 ] || exit 0
echo "install-deps: missing: ${lacking[*]}" >&2

case ${NO_INSTALL:-0} in
  0) ;;
  *)
    echo "install-deps: NO_INSTALL is set, nothing is installed here; run this, then again:" >&2
    echo "apt-get install -y ${packages[*]}"
    exit 1
    ;;
esac
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true >/dev/null 2>&1; then
  as_root=(sudo -n)
else
  echo "install-deps: not root; run this as root, then again:" >&2
  echo "apt-get install -y ${packages[*]}"
  exit 1
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: no apt-get here; install these Debian packages' equivalents:" \
       "${packages[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${packages[*]}" >&2
# sudo may clear the environment: the front end is set on the command itself.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${packages[@]}"

find_missing
if [ ${#packages[@]} -gt 0 ]; then
  echo "install-deps: still missing after the install: ${lacking[*]}" >&2
  exit 1
fi

#!/usr/bin/env bash
# make test-fresh: the README's two commands where a new user starts, on a
# fresh Debian 12 (bookworm) root, as root.
#
#   tools/test-fresh.sh
#
# Its own tools (mmdebstrap, unshare, chroot, mount) come from
# tools/install-deps.sh fresh.
# The root is made with `mmdebstrap --variant=apt` (Essential packages and apt
# alone) from the Debian 12 sources that apt itself uses on this machine, with
# the machine's Acquire:: options and /etc/resolv.conf copied in for the
# root's own apt-get, in a new folder below /var/tmp that is removed at the
# end. It is entered in namespaces of its own (`unshare --mount --pid --fork
# --kill-child`): the root bind-mounted onto itself (so that the kernel's
# table of mounts holds it), /dev with its submounts (tmux needs /dev/pts,
# Python /dev/shm, bindfs /dev/fuse; /dev/shm a tmpfs of its own), /proc,
# /sys and a tmpfs /tmp, then chroot. When the namespace's first process ends, however the target ends,
# the kernel ends every process of it and drops its mounts.
#
# There, as a new user: `apt-get install git make`, the repository that make
# runs in cloned by its path at its HEAD (the clone address of the README is
# not reachable here), then the README's two commands as the README writes
# them, in its order. Each command's time and what tools/install-deps.sh
# installed are printed. It fails on any failure, and on any case that the
# tests skipped.
#
# Addresses of the package sources never show: every "scheme://host" in the
# output is printed as "scheme://<site>".
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "test-fresh: needs root: it makes a Debian root with mmdebstrap and enters it" \
       "in mount and process namespaces of its own (run it as root, as CI does)" >&2
  exit 1
fi
"$(dirname "$0")/install-deps.sh" fresh

if ! top=$(git rev-parse --show-toplevel 2>/dev/null); then
  echo "test-fresh: the root clones the repository under test: run it in a git clone" >&2
  exit 1
fi
# A worktree keeps its objects in the main repository's folder.
common=$(cd "$top" && git rev-parse --path-format=absolute --git-common-dir)
commit=$(git -C "$top" rev-parse HEAD)

# What is printed: every site's address masked.
mask() { sed -u -E 's#([a-z][a-z0-9+.-]*)://[^/[:space:]"'"'"']+#\1://<site>#g'; }

# The Debian 12 sources of apt's own index targets: one line a repository and
# release, its components after it.
# shellcheck disable=SC2016  # apt's own fields, not the shell's
sources=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
  awk '$2 ~ /^bookworm(-|$)/ { key = "deb " $1 " " $2
                               if (!(key in parts)) order[n++] = key
                               if (index(" " parts[key] " ", " " $3 " ") == 0) parts[key] = parts[key] " " $3 }
       END { for (i = 0; i < n; i++) print order[i] parts[order[i]] }')
if [ -z "$sources" ]; then
  echo "test-fresh: apt on this machine names no Debian 12 (bookworm) source" \
       "(apt-get indextargets); a fresh root needs one" >&2
  exit 1
fi
mapfile -t mirrors <<<"$sources"

work=$(mktemp -d /var/tmp/oskiver-fresh.XXXXXX)
# Only this namespace's mounts ever lay inside; --one-file-system keeps the
# removal on this disk all the same.
trap 'rm -rf --one-file-system "$work"' EXIT
root=$work/root

# The machine's Acquire:: options (its proxy, its timeouts), but apt's own
# table of index files, for mmdebstrap's apt and then the root's
# (mmdebstrap leaves them in its /etc/apt/apt.conf.d).
apt-config dump | grep '^Acquire::' | grep -v '^Acquire::IndexTargets::' >"$work/acquire.conf" || true

started=$(date +%s)
echo "test-fresh: mmdebstrap --variant=apt bookworm (${#mirrors[@]} sources of this machine's apt)"
if ! mmdebstrap --quiet --variant=apt --aptopt="$work/acquire.conf" bookworm "$root" \
       "${mirrors[@]}" >"$work/mmdebstrap.log" 2>&1; then
  mask <"$work/mmdebstrap.log" >&2
  echo "test-fresh: mmdebstrap failed" >&2
  exit 1
fi
echo "test-fresh: the root made in $(($(date +%s) - started)) s"
if [ -e /etc/resolv.conf ]; then
  rm -f "$root/etc/resolv.conf"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
fi

# In the root: a new user's steps, each timed, its output kept in /tmp for
# the summary at the end.
# shellcheck disable=SC2016  # expanded by the shell in the root
inside='
set -uo pipefail
top=$1 commit=$2
summary=()
step() {  # TITLE COMMAND...: runs it, prints its time, keeps what was installed
  local title=$1 started status installed
  shift
  echo "test-fresh: $title"
  started=$(date +%s)
  "$@" 2>&1 | tee /tmp/step.log
  status=${PIPESTATUS[0]}
  cat /tmp/step.log >>/tmp/steps.log
  installed=$(sed -n "s/^install-deps: installing //p" /tmp/step.log | tr "\n" " ")
  summary+=("$title: $(($(date +%s) - started)) s${installed:+, install-deps installed: ${installed% }}")
  echo "test-fresh: $title: exit $status, $(($(date +%s) - started)) s"
  if [ "$status" -ne 0 ]; then
    report
    echo "test-fresh: failed: $title"
    exit 1
  fi
}
report() { printf "test-fresh:   %s\n" "${summary[@]}"; }

step "apt-get install git make" sh -c \
  "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq git make >/dev/null"
step "git clone (the repository under test, at HEAD)" sh -c \
  "cd /root && git clone -q \"\$0\" oskiver && git -C oskiver checkout -q --detach \"\$1\"" \
  "$top" "$commit"
cd /root/oskiver || exit 1
# The README'"'"'s two commands, as it writes them under "The two commands".
mapfile -t commands < <(sed -n "/^## The two commands/,/^## /{s/^    \([^ #][^#]*[^ #]\) *#.*/\1/p}" README.md)
if [ "${#commands[@]}" -ne 2 ]; then
  echo "test-fresh: the README names ${#commands[@]} commands under \"The two commands\", not two"
  exit 1
fi
for command in "${commands[@]}"; do
  step "$command" sh -c "$command"
done
# Nothing skipped: no case of the black-box tests, no unit test, no ctest entry.
if ! skips=$(tools/test-skips.sh build); then
  report
  echo "test-fresh: cannot read what the tests skipped"
  exit 1
fi
if [ -n "$skips" ] || grep -q "skipped=" build/Testing/Temporary/LastTest.log ||
   grep -q "tests did not run" /tmp/steps.log; then
  report
  echo "test-fresh: the tests skipped cases on a fresh root:"
  echo "${skips:-  (see the log above)}"
  exit 1
fi
report
echo "test-fresh: passed"
'

# The namespaces' own first process: the mounts, then the root. The tree
# under test is seen there at its own path, read-only, for the clone.
# shellcheck disable=SC2016  # expanded by that process
enter='
set -euo pipefail
root=$1 top=$2 common=$3 commit=$4 inside=$5
mount --bind "$root" "$root"
mount --rbind /dev "$root/dev"
# A /dev/shm of its own, as a machine has: the machine'"'"'s holds files named
# after its own process numbers (libfaketime'"'"'s), which in this namespace
# name other processes.
mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$root/dev/shm"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
for tree in "$top" "$common"; do
  case $tree in "$top"/*) continue ;; esac
  mkdir -p "$root$tree"
  mount --bind "$tree" "$root$tree"
  mount -o remount,bind,ro "$root$tree"
done
exec chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${CI:+CI=$CI} \
  /bin/bash -c "$inside" test-fresh "$top" "$commit"
'

# Stopped, the target ends unshare, and --kill-child the namespace with it:
# by SIGKILL, since unshare holds SIGINT and SIGTERM back while its child
# runs. The subshell execs unshare, so that $! is unshare itself. The
# output reaches the terminal masked, through a pipe of its own.
started=$(date +%s)
mkfifo "$work/output"
mask <"$work/output" &
masker=$!
(exec unshare --mount --pid --fork --kill-child --propagation private \
  /bin/bash -c "$enter" test-fresh "$root" "$top" "$common" "$commit" "$inside" \
  </dev/null >"$work/output" 2>&1) &
namespace=$!
trap 'kill -KILL "$namespace" 2>/dev/null' INT TERM HUP
status=0
wait "$namespace" || status=$?
wait "$masker" || true
echo "test-fresh: $(($(date +%s) - started)) s in the root"
exit "$status"

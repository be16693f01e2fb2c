#!/usr/bin/env bash
# Runs a command with a Wine of its own for the Windows build's tests:
#   tools/wine-run.sh BUILD_WIN COMMAND [ARGS...]
# The prefix is BUILD_WIN/wineprefix (made on first use); a wineserver is
# kept running for it, detached from every pipe, for as long as the command
# runs (without one, each run whose output is captured waits seconds for the
# server that inherited its pipes), warmed up by one run, and stopped at the
# end.  The command sees WINEPREFIX and WINEDEBUG, and OSKIVER_RUNNER, the
# prefix that starts a Windows program in this Wine.
set -euo pipefail
build=$(cd "$1" && pwd)
shift
for tool in wine wineserver wineboot setsid setarch; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "wine-run: $tool is missing (apt-get install wine)" >&2
    exit 1
  fi
done

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-run: making the Wine prefix $WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
fi

stop() { wineserver -k >/dev/null 2>&1 || true; }
trap stop EXIT
setsid wineserver -p </dev/null >/dev/null 2>&1 &
wine cmd.exe /c exit 0 </dev/null >/dev/null 2>&1

# The tests start each program through `env`, so that the prefix goes along
# whatever environment a test gives the program.
# Wine maps its shared user data at a fixed address, which the kernel's
# randomised layout now and then has taken already: about one start in 4,000
# then fails ("failed to map the shared user data", exit code 1) before the
# program runs.  setarch -R starts Wine with the layout fixed.
OSKIVER_RUNNER="env WINEPREFIX=$(printf %q "$WINEPREFIX") WINEDEBUG=-all setarch -R wine"
export OSKIVER_RUNNER
"$@"

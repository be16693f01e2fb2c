"""A small disk of its own for a run: a fresh tmpfs, mounted in a mount
namespace of its own, with the game's files copied onto it, prepared by a
shell command (filled, made read-only), then the run, then what the disk
holds afterwards."""
import os
import shutil
import subprocess
import tempfile

from harness import snapshot

SCRIPT = r'''
set -e
mount -t tmpfs -o "$OPTIONS" oskiver-scratch "$DISK"
cp -a "$STAGE/." "$DISK/"
cd "$DISK"
eval "$PREPARE"
stat -f -c "%a %d" . >"$OUT/free"
eval "$BEFORE_RUN"
set +e
"$@" <"/dev/null" >"$OUT/stdout" 2>"$OUT/stderr"
echo $? >"$OUT/rc"
eval "$AFTER_RUN"
cd /
cp -a "$DISK/." "$OUT/disk/"
'''

_command = {}


def scratch_disk_command(unshare_program):
    """The command that runs a shell in a mount namespace of its own where a
    tmpfs can be mounted, or None with the reason why the machine allows none."""
    if "command" not in _command:
        _command["command"], _command["reason"] = None, ""
        probe = tempfile.mkdtemp(prefix="oskiver-probe-")
        try:
            for unshare in ([unshare_program, "-m"], [unshare_program, "-Urm"]):
                result = subprocess.run(
                    unshare + ["sh", "-c", 'mount -t tmpfs -o size=64k probe "$0"', probe],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
                if result.returncode == 0:
                    _command["command"] = unshare
                    break
                _command["reason"] = result.stderr.decode(errors="replace").strip()
        finally:
            shutil.rmtree(probe, ignore_errors=True)
    return _command["command"], _command["reason"]


def run_on_scratch_disk(test, files, options, prepare, program, env, before_run="",
                        after_run="", timeout=30):
    """Puts files on a fresh tmpfs mounted with options, runs prepare there,
    then program (its words) with env, between the shell commands before_run
    and after_run, in the game directory of test (a GameTest), which it
    empties first.  Gives the exit code, the output, the free blocks and
    inodes before the run, and what the disk holds afterwards."""
    unshare, reason = scratch_disk_command(test.require("unshare", "util-linux"))
    if unshare is None:
        test.skip_forbidden("cannot mount a scratch file system here: " + reason)
    test.reset()
    stage, disk, out = test.path("stage"), test.path("disk"), test.path("out")
    for directory in (stage, disk, out, os.path.join(out, "disk")):
        os.mkdir(directory)
    test.put(files, root=stage)
    env = dict(env, OPTIONS=options, DISK=disk, STAGE=stage, OUT=out, PREPARE=prepare,
               BEFORE_RUN=before_run, AFTER_RUN=after_run)
    setup = subprocess.run(unshare + ["sh", "-c", SCRIPT, "sh", *program], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    test.assertEqual(setup.returncode, 0, setup.stderr)
    with open(os.path.join(out, "rc")) as f:
        returncode = int(f.read())
    with open(os.path.join(out, "stdout"), "rb") as f:
        stdout = f.read()
    with open(os.path.join(out, "free")) as f:
        free_blocks, free_inodes = map(int, f.read().split())
    return returncode, stdout, (free_blocks, free_inodes), snapshot(os.path.join(out, "disk"))

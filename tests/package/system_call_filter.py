"""Runs a command under the system-call filter that a unit's
SystemCallFilter=GROUP and SystemCallArchitectures=native give it: a seccomp
filter that allows the calls `systemd-analyze syscall-filter` lists for the
group, its groups within expanded, and kills the process on any other call
or on a call of another architecture.

    /usr/bin/python3 system_call_filter.py @system-service -- COMMAND ARG...

It needs Debian's python3-seccomp (the libseccomp binding), which serves the
system's own python3.
"""
import os
import subprocess
import sys

import seccomp


def group_calls(group, seen=None):
    """The system calls of a systemd group, with the groups it names."""
    seen = set() if seen is None else seen
    if group in seen:
        return set()
    seen.add(group)
    listed = subprocess.run(["systemd-analyze", "syscall-filter", group], check=True,
                            capture_output=True, text=True).stdout.split("\n")
    calls = set()
    for line in listed[1:]:
        word = line.strip()
        if not word or word.startswith("#"):
            continue
        calls |= group_calls(word, seen) if word.startswith("@") else {word}
    return calls


def main():
    group, separator, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    if separator != "--" or not command:
        sys.exit("usage: system_call_filter.py @GROUP -- COMMAND ARG...")
    # Killed as systemd kills a call outside the list (no SystemCallErrorNumber=).
    rules = seccomp.SyscallFilter(defaction=seccomp.KILL_PROCESS)
    allowed = 0
    for call in sorted(group_calls(group)):
        try:
            rules.add_rule(seccomp.ALLOW, call)
            allowed += 1
        except (RuntimeError, ValueError):
            # A call this architecture does not have, as systemd skips it.
            continue
    if allowed == 0:
        sys.exit("system_call_filter.py: no system call of %s on this machine" % group)
    # Only the native architecture: the default filter holds no other.
    rules.load()
    os.execvp(command[0], command)


if __name__ == "__main__":
    main()

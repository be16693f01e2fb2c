"""Runs a command under the system-call filter that a unit's
SystemCallFilter=GROUP and SystemCallArchitectures=native give it: a seccomp
filter that allows the calls `systemd-analyze syscall-filter` lists for the
group, its groups within expanded, and kills the process on any other call
or on a call of another architecture.  With --deny-write-execute, as
MemoryDenyWriteExecute=yes: no memory mapped writable and executable at
once, none made executable later (EPERM); with --address-family FAMILY, as
RestrictAddressFamilies=FAMILY: a socket of any other family refused
(EAFNOSUPPORT).

    /usr/bin/python3 system_call_filter.py [--deny-write-execute]
        [--address-family AF_UNIX] @system-service -- COMMAND ARG...

It needs Debian's python3-seccomp (the libseccomp binding), which serves the
system's own python3.
"""
import errno
import mmap
import os
import socket
import subprocess
import sys

import seccomp


# shmat's flag that maps the segment executable (linux/shm.h).
SHM_EXEC = 0o100000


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
    arguments = sys.argv[1:]
    deny_write_execute = "--deny-write-execute" in arguments[:3]
    if deny_write_execute:
        arguments.remove("--deny-write-execute")
    family = None
    if arguments[:1] == ["--address-family"]:
        family, arguments = arguments[1], arguments[2:]
    if len(arguments) < 3 or arguments[1] != "--":
        sys.exit("usage: system_call_filter.py [--deny-write-execute] [--address-family FAMILY] "
                 "@GROUP -- COMMAND ARG...")
    group, command = arguments[0], arguments[2:]
    # Killed as systemd kills a call outside the list (no SystemCallErrorNumber=).
    rules = seccomp.SyscallFilter(defaction=seccomp.KILL_PROCESS)
    refused = seccomp.ERRNO(errno.EPERM)
    conditional = {}
    if deny_write_execute:
        both = mmap.PROT_WRITE | mmap.PROT_EXEC
        conditional["mmap"] = [(seccomp.ALLOW, seccomp.Arg(2, seccomp.MASKED_EQ, both, value))
                               for value in (0, mmap.PROT_WRITE, mmap.PROT_EXEC)]
        conditional["mmap"].append((refused, seccomp.Arg(2, seccomp.MASKED_EQ, both, both)))
        for call in ("mprotect", "pkey_mprotect"):
            conditional[call] = [
                (seccomp.ALLOW, seccomp.Arg(2, seccomp.MASKED_EQ, mmap.PROT_EXEC, 0)),
                (refused, seccomp.Arg(2, seccomp.MASKED_EQ, mmap.PROT_EXEC, mmap.PROT_EXEC))]
        conditional["shmat"] = [
            (seccomp.ALLOW, seccomp.Arg(2, seccomp.MASKED_EQ, SHM_EXEC, 0)),
            (refused, seccomp.Arg(2, seccomp.MASKED_EQ, SHM_EXEC, SHM_EXEC))]
    if family is not None:
        number = getattr(socket, family)
        conditional["socket"] = [
            (seccomp.ALLOW, seccomp.Arg(0, seccomp.EQ, number)),
            (seccomp.ERRNO(errno.EAFNOSUPPORT), seccomp.Arg(0, seccomp.NE, number))]
    allowed = 0
    for call in sorted(group_calls(group)):
        try:
            if call in conditional:
                for action, argument in conditional[call]:
                    rules.add_rule(action, call, argument)
            else:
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

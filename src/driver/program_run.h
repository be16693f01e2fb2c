#pragma once

/// The whole of a run of oskiver, from a process as it was started to its
/// exit code: the process made fit, the identity of the directory's owner
/// taken, --help and --version, the console, the run's sequence, and any
/// failure reported.  Every host call it makes goes through the table of
/// system calls, so that a test can run it as it is, in its own process.
int RunProgram(int argc, char** argv);

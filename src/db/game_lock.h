#pragma once
#include <string>

#include "db/db_command_line.h"

/// The words lock says once it holds the lock of `file` (as found) in
/// `directory` (as shown) for `seconds`: what it holds, for how long, and
/// what a check on another machine should say meanwhile.
std::string LockHeldText(const std::string& file, const std::string& directory, int seconds);

/// The words lock says once it let go after `seconds`.
std::string LockLetGoText(const std::string& file, const std::string& directory, int seconds);

/// oskiver-db lock [--seconds N] [DIRECTORY]: takes the lock of the game's
/// twsmf.dat as a run takes it (found in any letter case, never created),
/// says so and holds it for the seconds asked, or until a signal to stop,
/// which lets go of it at once.  Gives 0 once it let go, 1 when the lock
/// cannot be had.
int HoldGameLock(const DbInvocation& invocation);

#pragma once
#include <string>
#include <vector>

#include "db/db_command_line.h"
#include "platform/game_directory.h"

/// How much a finding of the check weighs.
enum class FindingLevel {
  Fine,     ///< as a run needs it
  Note,     ///< worth knowing; a run posts all the same
  Problem,  ///< a run would not post, or not as meant
};

/// One finding of the check: one line of its report.
struct Finding {
  FindingLevel level;
  std::string text;
};

/// The report of a check: each finding on a line of its own, led by "ok:",
/// "note:" or "problem:", then the verdict: that a run would post, with the
/// command line `run` when there is one, or how many problems stand in the
/// way.
std::string CheckReport(const std::vector<Finding>& findings, const std::string& run);

/// The notes of a check on the file system of the game's directory: for a
/// network or FUSE file system, what runs on several machines need of it to
/// keep every post, and how to see from two machines whether its locks hold
/// between them; nothing for a file system of this machine's own.
std::vector<std::string> FileSystemNotes(const MountedFileSystem& mounted);

/// oskiver-db check [--database NAME] [DIRECTORY]: looks at the game
/// directory as a run there would find it, and writes nothing, creates
/// nothing and takes no lock.  Gives 0 when a run would post, 1 otherwise.
int CheckGame(const DbInvocation& invocation);

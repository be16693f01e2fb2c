#pragma once
#include <optional>
#include <string>
#include <string_view>

/// What a sysop should know about the file name of a database before naming
/// it after "I:" on oskiver's command line: oskiver reads the name in
/// capitals under the DOS 8.3 rule, so a longer name may reach another file
/// or none.  Nothing when oskiver reaches the file by the name as it is.
std::optional<std::string> DatabaseNameWarning(std::string_view path);

/// What a sysop should know when a run given the database `path` after "I:"
/// (just written there) would read another file: a run reads the name in
/// capitals and looks it up as its file slot does, regardless of letter
/// case, so beside an older MSGS.DAT a new msgs.dat is never read.  Nothing
/// when the run reads this file, or cannot read the name at all (which
/// DatabaseNameWarning tells).
std::optional<std::string> RunReadsAnotherFile(const std::string& path);

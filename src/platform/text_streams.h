#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

/// The command's words after its name, as texts in UTF-8 (on POSIX, the
/// bytes as given).
std::vector<std::string> CommandArguments(int argc, char** argv);

/// The host's line end for a line a command adds to a text file of its own
/// (a log): LF on POSIX, CR LF on Windows.
extern const std::string_view kHostLineEnd;

/// Writes a text in UTF-8 to the standard output or the standard error
/// (`stream` is stdout or stderr) and makes sure it went out; false when it
/// did not arrive whole.
bool WriteText(std::FILE* stream, std::string_view text);

#pragma once
#include <optional>
#include <string>
#include <string_view>

/// The command line as the program sees it, from the command tail: leading
/// blanks skipped, cut at the first CR or NUL, letters a to z in capitals.
std::string TakeCommandLine(std::string_view tail);

/// The sender text: the characters from column 3 up to the first blank, at
/// most three of them.
std::string TakeSender(std::string_view command_line);

/// The message database name: everything after the first "I:", or nothing
/// when the command line holds no "I:".
std::optional<std::string> TakeDatabaseName(std::string_view command_line);

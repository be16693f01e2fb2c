#pragma once
#include <optional>
#include <string>

/// The text of the first environment entry that begins with exactly "NO87=",
/// without those five characters; nothing when there is none.
std::optional<std::string> No87Entry();

/// Whether the environment asks that nothing be shown in colour: NO_COLOR
/// set to a value that is not empty.
bool NoColourAsked();

/// Whether the environment names a terminal that takes no control sequences
/// at all, such as an editor's shell buffer: TERM=dumb.
bool DumbTerminalNamed();

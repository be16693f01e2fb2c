#pragma once
#include <string>
#include <string_view>

/// A file name as shown in a message: control bytes (which a file name may
/// hold) shown as '?', so that a name cannot drive the terminal.
std::string ShownName(std::string_view name);

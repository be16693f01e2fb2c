#pragma once
#include <optional>
#include <string>
#include <string_view>

/// What a sysop should know about the file name of a database before naming
/// it after "I:" on oskiver's command line: oskiver reads the name in
/// capitals under the DOS 8.3 rule, so a longer name may reach another file
/// or none.  Nothing when oskiver reaches the file by the name as it is.
std::optional<std::string> DatabaseNameWarning(std::string_view path);

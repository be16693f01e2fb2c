#pragma once
#include <optional>
#include <string>
#include <string_view>

/// What the program answers, and does nothing else, when its one argument is
/// exactly "--help" (the usage) or "--version" (the version); nothing for
/// every other command line, which is a run's.
std::optional<std::string> ProgramAnswer(const std::optional<std::string>& sole_argument,
                                         std::string_view version);

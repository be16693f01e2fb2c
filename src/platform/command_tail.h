#pragma once
#include <optional>
#include <string>

/// The command tail as the program sees it: the arguments after the
/// program's name joined by single blanks.
std::string CommandTail(int argc, char** argv);

/// The program's one argument exactly as typed, when it was given exactly one
/// (on Windows: when the command tail is one word, blanks around it aside);
/// nothing otherwise.
std::optional<std::string> SoleArgument(int argc, char** argv);

#pragma once
#include <string>

/// The command tail as the program sees it: the arguments after the
/// program's name joined by single blanks.
std::string CommandTail(int argc, char** argv);

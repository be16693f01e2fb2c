#pragma once
#include <string_view>

/// Writes bytes to the standard output, all of them, unbuffered.
void WriteStandardOutput(std::string_view bytes);

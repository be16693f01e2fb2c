#pragma once
#include <string_view>

/// Writes all of the bytes to a descriptor, unbuffered, and tells whether
/// they all went; a caller that does not look loses the text, not the run.
/// Safe in a signal handler.
bool WriteAll(int fd, std::string_view bytes);

/// Writes bytes to the standard output, all of them, unbuffered.
void WriteStandardOutput(std::string_view bytes);

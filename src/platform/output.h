#pragma once
#include <string_view>

/// Writes all of the bytes to a descriptor, unbuffered; a descriptor that
/// refuses them loses the text, not the run.  Safe in a signal handler.
void WriteAll(int fd, std::string_view bytes);

/// Writes bytes to the standard output, all of them, unbuffered.
void WriteStandardOutput(std::string_view bytes);

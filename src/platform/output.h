#pragma once
#include <string>
#include <string_view>

/// Writes all of the bytes to a descriptor, unbuffered, and tells whether
/// they all went; a caller that does not look loses the text, not the run.
/// Safe in a signal handler.
bool WriteAll(int fd, std::string_view bytes);

/// The host's words for why the last WriteAll that failed did not write
/// all of its bytes (on Windows, where none failed, for the host's last
/// error: a WriteText that failed).
std::string WriteFailureText();

/// Writes bytes to the standard output, all of them, unbuffered.
void WriteStandardOutput(std::string_view bytes);

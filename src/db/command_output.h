#pragma once
#include <cstdio>
#include <string>
#include <string_view>

/// Exit codes of oskiver-db's commands.
inline constexpr int kCommandDone = 0;
inline constexpr int kCommandFailed = 1;

/// Writes "oskiver-db: " and the message on the standard error; gives
/// kCommandFailed.
int FailCommand(const std::string& message);

/// Writes the text on the standard output and makes sure it arrived; gives
/// kCommandDone, or fails when it did not arrive whole.
int ShowOutput(const std::string& text);

/// Writes the text on `stream` as it is; a failure to write it is let go.
void Say(std::FILE* stream, std::string_view text);

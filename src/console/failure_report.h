#pragma once
#include <string>

#include "common/run_error.h"

/// The bytes written through the standard output when `error` ends the run:
/// CR LF, the message, " in module OSKV     at address SSSS:OOOO", CR LF.
std::string FailureReport(const RunError& error);

/// The bytes of the key-wait prompt that follows the report at the console.
inline constexpr const char kKeyWaitPrompt[] = "\r\nHit any key to return to system";

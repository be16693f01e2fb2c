#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/run_error.h"

/// A failure report's bytes in a buffer of their own, made without the heap:
/// a run that has run out of memory can still write it.
struct ReportBytes {
  std::array<char, 80> bytes{};  ///< the longest message and the frame fit
  std::size_t size = 0;
  std::string_view View() const { return {bytes.data(), size}; }
};

/// The bytes written through the standard output when `error` ends the run:
/// CR LF, the message, " in module OSKV     at address SSSS:OOOO", CR LF.
ReportBytes FailureReportBytes(const RunError& error);

/// The same bytes as a text.
std::string FailureReport(const RunError& error);

/// The bytes of the key-wait prompt that follows the report at the console.
inline constexpr const char kKeyWaitPrompt[] = "\r\nHit any key to return to system";

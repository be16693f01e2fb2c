/*
 * Builds the failure report in a fixed buffer, piece by piece through Append, which cuts off what
 * would pass the end.
 */
#include "console/failure_report.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

void Append(ReportBytes& out, std::string_view text) {
  const std::size_t n = std::min(text.size(), out.bytes.size() - out.size);
  std::memcpy(out.bytes.data() + out.size, text.data(), n);
  out.size += n;
}

void AppendHexWord(ReportBytes& out, std::uint16_t word) {
  static const char digits[] = "0123456789ABCDEF";
  // Highest digit first, with leading zeros: 0x1CD9 gives "1CD9" and 5 gives "0005".
  for (int shift = 12; shift >= 0; shift -= 4) Append(out, {&digits[(word >> shift) & 15], 1});
}

}  // namespace

ReportBytes FailureReportBytes(const RunError& error) {
  ReportBytes out;
  Append(out, "\r\n");
  Append(out, MessageOf(error.number));
  // With the longest message text, 23 bytes, the whole report takes 67 of the 80.
  Append(out, " in module OSKV     at address ");
  AppendHexWord(out, error.segment);
  Append(out, ":");
  AppendHexWord(out, error.offset);
  Append(out, "\r\n");
  return out;
}

std::string FailureReport(const RunError& error) {
  return std::string(FailureReportBytes(error).View());
}

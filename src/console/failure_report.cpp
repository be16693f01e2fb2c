#include "console/failure_report.h"

namespace {

void AppendHexWord(std::string& out, std::uint16_t word) {
  static const char digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(word >> shift) & 15];
}

}  // namespace

std::string FailureReport(const RunError& error) {
  std::string out = "\r\n";
  out += MessageOf(error.number);
  out += " in module OSKV     at address ";
  AppendHexWord(out, error.segment);
  out += ':';
  AppendHexWord(out, error.offset);
  out += "\r\n";
  return out;
}

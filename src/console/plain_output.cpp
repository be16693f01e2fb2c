#include "console/plain_output.h"

#include "console/number_text.h"

namespace {

/// Ends the written line: CR LF, and the count starts again at column 1.
void EndLine(PlainOutput& out) {
  out.pending += "\r\n";
  out.column = 1;
}

/// Writes one character as its byte and counts the column it leaves.
void WriteCode(PlainOutput& out, char ch) {
  switch (static_cast<std::uint8_t>(ch)) {
    case 0:
      return;  // not written, so not counted either
    case 10:
    case 13:
      EndLine(out);
      return;
    case 11:
    case 12:
      out.pending += ch;
      out.column = 1;
      return;
    case 9:
      out.pending += ch;
      out.column = 8 * (out.column / 8 + 1) + 1;
      return;
    default:
      out.pending += ch;
      ++out.column;
      return;
  }
}

}  // namespace

void WriteText(PlainOutput& out, std::string_view text, bool line_break) {
  const int room = out.width - out.column + 1;
  // An empty item never starts a new line, however far the line has run.
  if (!text.empty() && static_cast<long long>(text.size()) > room && out.column > 1) {
    EndLine(out);
  }
  for (char ch : text) WriteCode(out, ch);
  if (line_break) EndLine(out);
}

void WriteInteger(PlainOutput& out, std::int16_t value, bool line_break) {
  WriteText(out, NumberText(value), line_break);
}

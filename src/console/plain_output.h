#pragma once
#include <cstdint>
#include <string>
#include <string_view>

/// The console's texts as written to a redirected standard output: the bytes
/// still to be written and the column of the written output, counted for the
/// fit rule.  Nothing is wrapped and no escape sequence of the program's own
/// is added.
struct PlainOutput {
  int width = 80;      ///< the display's width, for the fit rule
  int column = 1;
  std::string pending; ///< bytes not yet written to the standard output
};

/// Appends a text as plain bytes (NUL dropped, CR and LF each as CR LF), with
/// the fit rule counted on the written output, then CR LF when asked for.
void WriteText(PlainOutput& out, std::string_view text, bool line_break);

/// Appends the NumberText of an integer in the same way.
void WriteInteger(PlainOutput& out, std::int16_t value, bool line_break);

#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_command_line.h"

/// Why a message of a database does not come back the same from the text
/// that export writes.
enum class ExportProblem {
  ZeroBytes,  ///< zero bytes, which the text can only give as blanks
  Comment,    ///< a '#' at its start: build takes the line for a comment
  Empty,      ///< blanks and zero bytes only (a DOS text: blanks only): build skips an empty line
  LineEnd,    ///< a DOS text only: CR, LF or byte 26, which end a line or the text
};

/// A message that does not come back the same, by its 1-based number.
struct ExportedProblem {
  std::size_t message;
  ExportProblem problem;
};

/// A database as the text build reads, and what does not come back the same.
struct DatabaseExport {
  std::string text;                       ///< one message a line, each ending in LF (CR LF)
  std::size_t written = 0;                ///< the messages in the text
  std::vector<ExportedProblem> problems;  ///< in the order of the messages
  std::size_t tail = 0;                   ///< bytes after the last whole message
};

/// The messages of a database of these bytes as the text that build reads
/// in `code_page`, the filling blanks dropped.  In UTF-8 every code is its
/// code page 437 glyph (so that build takes each back as that code), and a
/// message with zero bytes is written with blanks in their place.  A DOS
/// text holds the codes themselves, zero bytes too, each line ending in
/// CR LF; a message holding CR, LF or byte 26 is left out.  A message that
/// build would skip (a '#' at its start, no text) is left out.
DatabaseExport ExportDatabase(std::string_view bytes, CodePage code_page = CodePage::Utf8);

/// What a problem means for the message, in words.
std::string ProblemText(ExportProblem problem);

/// oskiver-db export [--code-page 437] DATABASE [TEXTFILE]: writes the text to TEXTFILE or the
/// standard output and names every message that does not come back the
/// same; gives the exit code.
int ExportMessages(const DbInvocation& invocation);

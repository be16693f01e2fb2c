#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "files/message_database.h"

/// The most characters one message holds: the size of a database record.
inline constexpr std::size_t kMessageWidth = sizeof(MessageText);

/// A line of the text of messages that cannot become a message, and why.
struct RefusedLine {
  std::size_t line;    ///< 1-based line number in the text
  std::string reason;
};

/// The messages a text gives, one per line, and what stood in the way.
struct MessageSource {
  std::vector<MessageText> messages;  ///< in the order of their lines
  std::vector<RefusedLine> refused;   ///< lines that cannot become messages
  std::vector<std::size_t> cut;       ///< line numbers cut to kMessageWidth characters
};

/// Reads a UTF-8 text of messages: one message per line (LF or CR LF ends a
/// line, a UTF-8 byte order mark at the start is dropped), blanks at the end
/// of a line dropped since the record is filled with blanks anyway, empty
/// lines and lines that start with '#' skipped.  Each message becomes a
/// record of code page 437 codes filled with blanks.  A line of more than
/// kMessageWidth characters is refused, or cut to that width when `truncate`
/// is set; a line holding a character that code page 437 cannot hold is
/// always refused.
MessageSource ReadMessageSource(std::string_view text, bool truncate);

/// The bytes of a message database holding the messages back to back.
std::string DatabaseBytes(const std::vector<MessageText>& messages);

#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/cp437_conversion.h"
#include "db/db_command_line.h"
#include "files/data_file.h"
#include "files/message_database.h"

/// The most characters one message holds: the size of a database record.
inline constexpr std::size_t kMessageWidth = sizeof(MessageText);

/// The most messages a database may hold for a run to take it.
inline constexpr std::size_t kMostMessages = static_cast<std::size_t>(kRecordCountLimit) - 1;

/// The longest line a text of messages may have, in bytes, its line end not
/// counted.  A message of 160 characters takes at most 480 bytes of UTF-8
/// (every code page 437 character lies below U+10000), so 4096 leaves room
/// for blanks at the end of a line and for lines that --truncate cuts, while
/// a file without line ends (a binary, /dev/zero) is refused after its first
/// 4 KiB instead of being read until memory runs out.
inline constexpr std::size_t kLongestLine = 4096;

/// Why a text did not become code page 437, in words: "column 5: character
/// U+20AC is not in code page 437".
std::string ConversionProblemText(const Cp437Conversion& conversion);

/// What one line of a text of messages comes to.
enum class LineKind {
  Message,   ///< a message: `message` holds its record
  Refused,   ///< no message can be made of it: `reason` says why
  TooLong,   ///< longer than kLongestLine: the text is read no further
  TooMany,   ///< a message past kMostMessages: the text is read no further
};

/// A line of a text of messages that is not skipped, and what it gives.
struct MessageLine {
  std::size_t line = 0;     ///< 1-based line number in the text
  LineKind kind = LineKind::Message;
  MessageText message{};    ///< for LineKind::Message
  bool cut = false;         ///< the message was cut to kMessageWidth characters
  std::string reason;       ///< for LineKind::Refused
};

/// Reads a text of messages that comes in pieces, in constant memory: one
/// message per line (LF or CR LF ends a line), blanks at the end of a line
/// dropped since the record is filled with blanks anyway, empty lines and
/// lines that start with '#' skipped.  Each message becomes a record filled
/// with blanks.  A line of more than kMessageWidth characters is refused, or
/// cut to that width when `truncate` is set.  Every line that is neither
/// empty nor a comment counts toward kMostMessages, refused or not.
///
/// In UTF-8 (CodePage::Utf8) a byte order mark at the start is dropped and
/// each character becomes its code page 437 code; a line holding a character
/// that code page 437 cannot hold is always refused.  A DOS text
/// (CodePage::Cp437) holds the codes themselves: every byte but the line
/// ends is stored as it is, zero bytes too, and a byte 26 (the DOS end of
/// file) ends the text, whatever follows it.
class MessageReader {
 public:
  explicit MessageReader(bool truncate, CodePage code_page = CodePage::Utf8)
      : truncate_(truncate), code_page_(code_page) {}

  /// Takes the next piece of the text; an empty piece marks its end.
  void Add(std::string_view piece);

  /// The next line that is not skipped, or nothing until another piece is
  /// added (and for good once the text has ended or a line stopped it).
  std::optional<MessageLine> Next();

  /// True once the reader takes no more text: it has ended, a byte 26 ended
  /// a DOS text, or a line stopped it.
  bool Ended() const { return stopped_; }

  /// In UTF-8: the first line that is not UTF-8, and the first that holds a
  /// byte 26, the end of a DOS text; 0 when there is none.
  std::size_t NotUtf8Line() const { return not_utf8_line_; }
  std::size_t DosEndLine() const { return dos_end_line_; }

  /// In a DOS text: the line whose byte 26 ended the text, 0 while none
  /// has; and the bytes after it that were added, which the text leaves out.
  std::size_t EndMarkLine() const { return end_mark_line_; }
  std::string_view AfterEndMark() const {
    return end_mark_line_ == 0 ? std::string_view() : std::string_view(pending_).substr(start_);
  }

  /// In a DOS text: the first line with a UTF-8 character of several bytes
  /// (which becomes several codes) when every line so far is UTF-8; 0 when
  /// the text does not look like UTF-8.
  std::size_t Utf8LookingLine() const { return all_utf8_ ? utf8_looking_line_ : 0; }

 private:
  /// What the whole line `line` (its line end taken off) comes to; nothing
  /// for a line that is skipped.
  std::optional<MessageLine> Read(std::string_view line);

  bool truncate_;
  CodePage code_page_;
  std::string pending_;     ///< the text not yet taken as lines
  std::size_t start_ = 0;   ///< where in pending_ the next line starts
  bool ended_ = false;
  bool stopped_ = false;
  std::size_t number_ = 0;  ///< the lines taken so far
  std::size_t counted_ = 0; ///< the lines taken that are neither empty nor comments
  std::size_t not_utf8_line_ = 0;
  std::size_t dos_end_line_ = 0;
  std::size_t end_mark_line_ = 0;
  bool all_utf8_ = true;
  std::size_t utf8_looking_line_ = 0;
};

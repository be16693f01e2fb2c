#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/message_source.h"

/// The build of a database that takes a text of lines: the options of
/// `oskiver-db build` it needs, and whether it takes every line as it is.
struct TextBuild {
  std::string options;   ///< "", "--code-page 437", "--truncate", "--truncate --code-page 437"
  bool clean = true;     ///< every line becomes a message, none refused
  std::size_t refused_line = 0;  ///< where not clean: the first line the build refuses
  std::string reason;            ///< ... and why
};

/// A file read whole, piece by piece, in constant memory, to tell whether it
/// is a text of lines rather than a database, how its line ends fall against
/// the 160-byte records a run posts, and which build makes a database of it.
///
/// A text of lines holds no zero byte and at least one line end (LF), and
/// ends in a line end or a byte 26, whatever its code page, or is UTF-8 with
/// no control code but tab, line ends, form feed and a DOS text's end mark
/// (26) and does not end in a blank: a database is filled with blanks to
/// the end of each record, and holds a code 10 only as the glyph ◙.
class TextOfLinesLook {
 public:
  TextOfLinesLook();

  /// Takes the next piece of the file; an empty piece marks its end.
  void Add(std::string_view piece);

  /// True when the file (once its end is added) reads as a text of lines.
  bool IsText() const;

  /// True when every line end falls at the end of a record and nothing
  /// but byte 26 follows the last whole record: each post a run makes is one
  /// line, its line end last (lines of 158 characters and CR LF, say).
  bool LinesFillRecords() const;

  /// The first build that takes every line: in UTF-8, then as a DOS text
  /// in code page 437 (unless the text reads as UTF-8 of several-byte
  /// characters, which code page 437 would store as as many codes), then the
  /// same with long lines cut.  Where none does, the UTF-8 build (the DOS
  /// one for a text that is not UTF-8) and the line it refuses.
  TextBuild Build() const;

 private:
  /// One way of building the text, read as the build reads it.
  struct Trial {
    std::string options;
    MessageReader reader;
    std::size_t messages = 0;
    std::size_t refused_line = 0;
    std::string reason;
  };
  void Drain(Trial& trial);

  std::vector<Trial> trials_;
  std::uint64_t offset_ = 0;        ///< the bytes taken so far
  bool ended_ = false;              ///< the end was added
  bool zero_ = false;               ///< a zero byte seen
  bool line_end_ = false;           ///< an LF seen
  bool plain_utf8_ = true;          ///< UTF-8 with only the controls of a text so far
  std::string utf8_carry_;          ///< a UTF-8 character cut by a piece's end
  char last_ = 0;                   ///< the last byte taken
  bool lines_on_records_ = true;    ///< every LF so far is a record's last byte
  bool record_not_26_ = false;      ///< a byte but 26 since the last record's end
};

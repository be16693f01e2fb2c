#include "db/text_of_lines.h"

#include <utility>

#include "common/utf8.h"

namespace {

/// A control code that a UTF-8 text of lines may hold: tab, the line ends,
/// form feed and a DOS text's end mark.
bool TextControl(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 26;
}

/// The bytes a UTF-8 sequence led by `c` takes.
std::size_t SequenceLength(unsigned char c) { return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2; }

}  // namespace

TextOfLinesLook::TextOfLinesLook() {
  for (const bool truncate : {false, true}) {
    const std::string cut = truncate ? "--truncate" : "";
    trials_.push_back({cut, MessageReader(truncate, CodePage::Utf8), 0, 0, {}});
    trials_.push_back({cut + (truncate ? " " : "") + "--code-page 437",
                       MessageReader(truncate, CodePage::Cp437), 0, 0, {}});
  }
}

void TextOfLinesLook::Drain(Trial& trial) {
  while (std::optional<MessageLine> line = trial.reader.Next()) {
    if (line->kind == LineKind::Message) {
      ++trial.messages;
    } else if (trial.refused_line == 0) {
      trial.refused_line = line->line;
      trial.reason = line->kind == LineKind::Refused ? line->reason
                     : line->kind == LineKind::TooLong
                         ? "a line of more than " + std::to_string(kLongestLine) + " bytes"
                         : "more messages than a database holds";
    }
  }
}

void TextOfLinesLook::Add(std::string_view piece) {
  for (Trial& trial : trials_) {
    trial.reader.Add(piece);
    Drain(trial);
  }
  if (piece.empty()) {
    ended_ = true;
    if (!utf8_carry_.empty()) plain_utf8_ = false;
    return;
  }
  for (const char byte : piece) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c == 0) zero_ = true;
    if (c == '\n') {
      line_end_ = true;
      if (offset_ % kMessageWidth != kMessageWidth - 1) lines_on_records_ = false;
    }
    if (offset_ % kMessageWidth == 0) record_not_26_ = false;
    if (c != 26) record_not_26_ = true;
    ++offset_;
  }
  last_ = piece.back();
  if (!plain_utf8_) return;
  std::string carried = std::move(utf8_carry_);
  utf8_carry_.clear();
  carried.append(piece);
  const std::string_view text = carried;
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if ((c < 0x20 && !TextControl(c)) || c == 0x7F) {
        plain_utf8_ = false;
        return;
      }
      ++at;
      continue;
    }
    if (const std::optional<Utf8Character> decoded = DecodeUtf8(text.substr(at))) {
      at += decoded->length;
      continue;
    }
    // A character the piece's end cuts: the next piece may finish it.
    const std::size_t left = text.size() - at;
    bool cut = c >= 0xC2 && c <= 0xF4 && left < SequenceLength(c);
    for (std::size_t i = at + 1; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cut = false;
    }
    if (!cut) {
      plain_utf8_ = false;
      return;
    }
    utf8_carry_ = std::string(text.substr(at));
    return;
  }
}

bool TextOfLinesLook::IsText() const {
  if (zero_ || !line_end_) return false;
  if (last_ == '\n' || last_ == 26) return true;
  // A database is filled with blanks to the end of its last record.
  return plain_utf8_ && last_ != ' ';
}

bool TextOfLinesLook::LinesFillRecords() const {
  return line_end_ && lines_on_records_ && offset_ >= kMessageWidth &&
         (offset_ % kMessageWidth == 0 || !record_not_26_);
}

TextBuild TextOfLinesLook::Build() const {
  for (const Trial& trial : trials_) {
    const bool dos = trial.options.ends_with("437");
    if (dos && trial.reader.Utf8LookingLine() != 0) continue;
    if (trial.refused_line == 0 && trial.messages > 0) return {trial.options, true, 0, {}};
  }
  // No build takes every line: the one for the text's character set, and
  // the first line it refuses.
  const Trial& utf8 = trials_[0];
  const Trial& chosen = plain_utf8_ || trials_[1].reader.Utf8LookingLine() != 0 ? utf8 : trials_[1];
  if (chosen.refused_line == 0) return {chosen.options, false, 0, "no line holds a message"};
  return {chosen.options, false, chosen.refused_line, chosen.reason};
}

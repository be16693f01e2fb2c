#include "db/message_source.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/ascii_text.h"
#include "db/cp437_conversion.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string ConversionProblemText(const Cp437Conversion& conversion) {
  char reason[128];
  if (conversion.problem == Cp437Problem::NotUtf8) {
    std::snprintf(reason, sizeof reason, "column %zu: not UTF-8 text", conversion.column);
  } else {
    const char32_t c = conversion.code_point;
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    std::snprintf(reason, sizeof reason, "column %zu: %s U+%04X %s", conversion.column,
                  control ? "control character" : "character",
                  static_cast<unsigned>(c),
                  control ? "is not text" : "is not in code page 437");
  }
  return reason;
}

void MessageReader::Add(std::string_view piece) {
  if (piece.empty()) {
    ended_ = true;
    return;
  }
  pending_.erase(0, start_);
  start_ = 0;
  pending_.append(piece);
}

std::optional<MessageLine> MessageReader::Next() {
  // A DOS text ends at its first byte 26.
  const std::string_view ends =
      code_page_ == CodePage::Cp437 ? std::string_view("\n\x1A") : std::string_view("\n");
  while (!stopped_) {
    const std::size_t end = pending_.find_first_of(ends, start_);
    const std::size_t rest = pending_.size() - start_;
    if (end == std::string::npos && rest <= kLongestLine && !(ended_ && rest > 0)) {
      // The line goes on in the next piece, or the text has ended.
      if (ended_) stopped_ = true;
      return std::nullopt;
    }
    const std::size_t length = end == std::string::npos ? rest : end - start_;
    ++number_;
    if (length > kLongestLine) {
      stopped_ = true;
      MessageLine too_long;
      too_long.line = number_;
      too_long.kind = LineKind::TooLong;
      return too_long;
    }
    const std::string_view line = std::string_view(pending_).substr(start_, length);
    if (end != std::string::npos && pending_[end] == '\x1A') {
      stopped_ = true;
      end_mark_line_ = number_;
    }
    start_ = end == std::string::npos ? pending_.size() : end + 1;
    if (std::optional<MessageLine> read = Read(line)) return read;
  }
  return std::nullopt;
}

std::optional<MessageLine> MessageReader::Read(std::string_view line) {
  const bool dos = code_page_ == CodePage::Cp437;
  if (!dos && number_ == 1 && line.starts_with(kByteOrderMark)) {
    line.remove_prefix(kByteOrderMark.size());
  }
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (dos && all_utf8_) {
    const Utf8Look look = LookAsUtf8(line);
    if (look == Utf8Look::NotUtf8) all_utf8_ = false;
    if (look == Utf8Look::MultiByte && utf8_looking_line_ == 0) utf8_looking_line_ = number_;
  }
  line = WithoutTrailingBlanks(line);
  if (line.empty() || line.front() == '#') return std::nullopt;

  MessageLine read;
  read.line = number_;
  if (++counted_ > kMostMessages) {
    stopped_ = true;
    read.kind = LineKind::TooMany;
    return read;
  }
  std::string converted;
  std::string_view codes = line;
  if (!dos) {
    Cp437Conversion conversion = Utf8ToCp437(line);
    if (conversion.problem != Cp437Problem::None) {
      if (conversion.problem == Cp437Problem::NotUtf8 && not_utf8_line_ == 0) {
        not_utf8_line_ = number_;
      }
      if (line.find('\x1A') != std::string_view::npos && dos_end_line_ == 0) {
        dos_end_line_ = number_;
      }
      read.kind = LineKind::Refused;
      read.reason = ConversionProblemText(conversion);
      return read;
    }
    converted = std::move(conversion.codes);
    codes = converted;
  }
  if (codes.size() > kMessageWidth) {
    if (!truncate_) {
      char reason[96];
      std::snprintf(reason, sizeof reason, "%zu characters, a message holds at most %zu",
                    codes.size(), kMessageWidth);
      read.kind = LineKind::Refused;
      read.reason = reason;
      return read;
    }
    codes = codes.substr(0, kMessageWidth);
    read.cut = true;
  }
  read.message.fill(' ');
  std::copy(codes.begin(), codes.end(), read.message.begin());
  return read;
}

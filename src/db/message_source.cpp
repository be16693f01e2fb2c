#include "db/message_source.h"

#include <algorithm>
#include <cstdio>

#include "common/ascii_text.h"
#include "db/cp437_conversion.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// Why a converted line failed, in words.
std::string ReasonOf(const Cp437Conversion& conversion) {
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

}  // namespace

MessageSource ReadMessageSource(std::string_view text, bool truncate) {
  MessageSource source;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = WithoutTrailingBlanks(line);
    if (line.empty() || line.front() == '#') continue;

    const Cp437Conversion conversion = Utf8ToCp437(line);
    if (conversion.problem != Cp437Problem::None) {
      source.refused.push_back({number, ReasonOf(conversion)});
      continue;
    }
    std::string_view codes = conversion.codes;
    if (codes.size() > kMessageWidth) {
      if (!truncate) {
        char reason[96];
        std::snprintf(reason, sizeof reason, "%zu characters, a message holds at most %zu",
                      codes.size(), kMessageWidth);
        source.refused.push_back({number, reason});
        continue;
      }
      codes = codes.substr(0, kMessageWidth);
      source.cut.push_back(number);
    }
    MessageText message;
    message.fill(' ');
    std::copy(codes.begin(), codes.end(), message.begin());
    source.messages.push_back(message);
  }
  return source;
}

std::string DatabaseBytes(const std::vector<MessageText>& messages) {
  std::string bytes;
  bytes.reserve(messages.size() * kMessageWidth);
  for (const MessageText& message : messages) bytes.append(message.begin(), message.end());
  return bytes;
}

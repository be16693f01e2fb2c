#include "platform/wide_text.h"

#include <cstddef>
#include <cstdint>

#include "common/cp437.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
    return;
  }
  code_point -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

/// The length of the UTF-8 sequence that starts with `lead`, 0 for a byte
/// that cannot start one.
int SequenceLength(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::u16string_view TailAfterProgramName(std::u16string_view command_line) {
  if (!command_line.empty() && command_line[0] == u'"') {
    const std::size_t close = command_line.find(u'"', 1);
    return close == std::u16string_view::npos ? std::u16string_view{} : command_line.substr(close + 1);
  }
  const std::size_t end = command_line.find_first_of(u" \t");
  return end == std::u16string_view::npos ? std::u16string_view{} : command_line.substr(end);
}

std::optional<std::u16string_view> SoleWordOfTail(std::u16string_view tail) {
  const std::size_t first = tail.find_first_not_of(u" \t");
  if (first == std::u16string_view::npos) return std::nullopt;
  const std::u16string_view word = tail.substr(first, tail.find_last_not_of(u" \t") - first + 1);
  if (word.find_first_of(u" \t\"") != std::u16string_view::npos) return std::nullopt;
  return word;
}

std::string Cp437FromUtf16(std::u16string_view text) {
  std::string codes;
  codes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code_point = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      codes.push_back('?');
      continue;
    }
    if (code_point < 0x80) {
      codes.push_back(static_cast<char>(code_point));
      continue;
    }
    const int code = Cp437CodeOf(code_point);
    codes.push_back(code < 0 ? '?' : static_cast<char>(code));
  }
  return codes;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const int length = SequenceLength(lead);
    if (length == 1) {
      out.push_back(lead);
      ++i;
      continue;
    }
    bool whole = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    char32_t code_point = whole ? static_cast<char32_t>(lead & (0x7F >> length)) : 0;
    for (int k = 1; whole && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) whole = false;
      code_point = (code_point << 6) | static_cast<char32_t>(next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if (whole && ((length == 3 && (code_point < 0x800 || (code_point >= 0xD800 && code_point <= 0xDFFF))) ||
                  (length == 4 && (code_point < 0x10000 || code_point > 0x10FFFF)))) {
      whole = false;
    }
    if (!whole) {
      out.push_back(static_cast<char16_t>(kReplacement));
      ++i;
      continue;
    }
    AppendUtf16(out, code_point);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

/*
 * Cuts a Windows command line down to its argument and converts text from UTF-16 to code page 437
 * and from UTF-8 to UTF-16. The tail cut by the first function is what the second expects; both
 * return views into the caller's text, which must outlive them. The conversions build strings of
 * their own and replace what they cannot convert instead of failing.
 */
#include "platform/wide_text.h"

#include <cstddef>
#include <cstdint>

#include "common/cp437.h"
#include "common/utf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendUtf16(std::u16string& out, char32_t code_point) {
  if (code_point < 0x10000) {
    out.push_back(static_cast<char16_t>(code_point));
    return;
  }
  // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200,
  // give 0xDE00.
  code_point -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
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
  // A non-blank was found, so the backward search cannot fail: " F:5 " gives first 1, last 3 and a
  // length of 3.
  const std::u16string_view word = tail.substr(first, tail.find_last_not_of(u" \t") - first + 1);
  if (word.find_first_of(u" \t\"") != std::u16string_view::npos) return std::nullopt;
  return word;
}

std::string Cp437FromUtf16(std::u16string_view text) {
  std::string codes;
  codes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code_point = text[i];
    // The bounds test must come before the look at the partner; a high surrogate that ends the
    // text falls through to "?".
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
  // Enough for any input: four bytes make at most two units, and a bad byte makes one.
  out.reserve(text.size());
  while (!text.empty()) {
    if (const std::optional<Utf8Character> decoded = DecodeUtf8(text)) {
      AppendUtf16(out, decoded->code_point);
      text.remove_prefix(decoded->length);
    } else {
      // A byte of no well-formed sequence stands for one character.
      out.push_back(static_cast<char16_t>(kReplacement));
      // Only one byte is dropped, so a valid character right after a broken sequence is still
      // decoded.
      text.remove_prefix(1);
    }
  }
  return out;
}

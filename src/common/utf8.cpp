/*
 * Decodes one UTF-8 character: the lead byte sets the length, the first bits and the smallest
 * allowed value, the following bytes add six bits each, and range checks come last.
 */
#include "common/utf8.h"

#include <cstdint>

std::optional<Utf8Character> DecodeUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return Utf8Character{lead, 1};

  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1F;
    smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0F;
    smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code_point = lead & 0x07;
    smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  // Checked before the loop, which reads up to text[length - 1].
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    // For E2 82 AC the value goes from 2 to 0x82 to 0x20AC.
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  // C0 80 decodes to 0, below 0x80, and is refused as overlong.
  if (code_point < smallest || code_point > 0x10FFFF) return std::nullopt;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return std::nullopt;
  return Utf8Character{code_point, length};
}

#include "db/cp437_conversion.h"

#include <cstdint>
#include <optional>

#include "common/cp437.h"

namespace {

/// One character decoded from UTF-8 and the bytes it took.
struct Decoded {
  char32_t code_point;
  std::size_t length;
};

/// Decodes the character at the start of `text`; nothing when those bytes
/// are not the shortest UTF-8 form of a Unicode scalar value.
std::optional<Decoded> DecodeUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};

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
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    code_point = (code_point << 6) | (byte(i) & 0x3F);
  }
  if (code_point < smallest || code_point > 0x10FFFF) return std::nullopt;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return std::nullopt;
  return Decoded{code_point, length};
}

}  // namespace

Cp437Conversion Utf8ToCp437(std::string_view text) {
  Cp437Conversion result;
  std::size_t column = 0;
  while (!text.empty()) {
    ++column;
    const std::optional<Decoded> decoded = DecodeUtf8(text);
    if (!decoded) {
      result.problem = Cp437Problem::NotUtf8;
      result.column = column;
      return result;
    }
    const int code = Cp437CodeOf(decoded->code_point);
    if (code < 0) {
      result.problem = Cp437Problem::NoSuchCharacter;
      result.column = column;
      result.code_point = decoded->code_point;
      return result;
    }
    result.codes += static_cast<char>(code);
    text.remove_prefix(decoded->length);
  }
  return result;
}

std::string ShownCp437(std::string_view codes) {
  const std::size_t end = codes.find_last_not_of(std::string_view(" \0", 2));
  codes = end == std::string_view::npos ? std::string_view{} : codes.substr(0, end + 1);
  std::string shown;
  shown.reserve(codes.size());
  for (char code : codes) shown += Cp437Glyph(static_cast<std::uint8_t>(code));
  return shown;
}

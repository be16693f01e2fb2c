#include "db/cp437_conversion.h"

#include <cstdint>
#include <optional>

#include "common/cp437.h"
#include "common/utf8.h"

Cp437Conversion Utf8ToCp437(std::string_view text) {
  Cp437Conversion result;
  std::size_t column = 0;
  while (!text.empty()) {
    ++column;
    const std::optional<Utf8Character> decoded = DecodeUtf8(text);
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

Utf8Look LookAsUtf8(std::string_view bytes) {
  Utf8Look look = Utf8Look::Ascii;
  while (!bytes.empty()) {
    const std::optional<Utf8Character> decoded = DecodeUtf8(bytes);
    if (!decoded) return Utf8Look::NotUtf8;
    if (decoded->length > 1) look = Utf8Look::MultiByte;
    bytes.remove_prefix(decoded->length);
  }
  return look;
}

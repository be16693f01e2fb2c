#pragma once
#include <cstdint>
#include <string_view>

/// The UTF-8 form of the code page 437 glyph of a character code, as the PC
/// display draws it (code 0 is drawn as a blank).
std::string_view Cp437Glyph(std::uint8_t code);

/// The Unicode code point of the code page 437 glyph of a character code,
/// the one character Cp437Glyph gives in UTF-8.
char32_t Cp437CodePoint(std::uint8_t code);

/// The code page 437 code of a Unicode code point, or -1 when code page 437
/// has no glyph for it.  Code points 32 to 126 map onto themselves.
int Cp437CodeOf(char32_t code_point);

/*
 * Checks code page 437 in both directions: a code to its glyph and code point, and a code point
 * back to its code, or -1 where it has none. The loops hold the functions against each other; the
 * samples written out pin actual values.
 */
#include "common/cp437.h"

#include <gtest/gtest.h>

#include "common/utf8.h"

namespace {

/// A character code and the UTF-8 of its glyph.
struct GlyphCase {
  std::uint8_t code;
  const char* glyph;
};

TEST(Cp437, GlyphsOfSampleCodes) {
  const GlyphCase cases[] = {
      {0x00, " "},  {0x01, "☺"}, {0x07, "•"},  {0x0D, "♪"}, {0x1B, "←"},
      {0x1F, "▼"},  {'A', "A"},  {0x7F, "⌂"},  {0x80, "Ç"}, {0x9B, "¢"},
      {0xB0, "░"},  {0xC9, "╔"}, {0xE1, "ß"},  {0xFE, "■"}, {0xFF, "\u00a0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437Glyph(c.code), c.glyph) << int{c.code};
}

TEST(Cp437, CodePointOfEveryCodeIsItsGlyphsOne) {
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<std::uint8_t>(code);
    const std::optional<Utf8Character> glyph = DecodeUtf8(Cp437Glyph(byte));
    ASSERT_TRUE(glyph) << "code " << code;
    // Equal lengths show that the glyph is one character with nothing after it.
    EXPECT_EQ(glyph->length, Cp437Glyph(byte).size()) << "code " << code;
    EXPECT_EQ(Cp437CodePoint(byte), glyph->code_point) << "code " << code;
  }
  EXPECT_EQ(Cp437CodePoint(0x00), U' ');
  EXPECT_EQ(Cp437CodePoint(0xB0), U'\u2591');
}

TEST(Cp437, CodeOfEveryGlyphLeadsBackToItsCode) {
  // Starts at 1 because code 0 shares the blank with code 32, and a blank leads back to 32.
  for (int code = 1; code < 256; ++code) {
    const std::string_view glyph = Cp437Glyph(static_cast<std::uint8_t>(code));
    // Decode the one code point of the glyph.
    const auto lead = static_cast<unsigned char>(glyph[0]);
    // The mask strips the length bits of the lead byte: for E2 96 91 it is 0x0F, leaving 2, and
    // the loop builds 0x96, then 0x2591.
    char32_t cp = glyph.size() == 1 ? lead : lead & (0x7Fu >> glyph.size());
    for (std::size_t k = 1; k < glyph.size(); ++k) cp = (cp << 6) | (glyph[k] & 0x3F);
    EXPECT_EQ(Cp437CodeOf(cp), code) << "code " << code;
  }
}

TEST(Cp437, ControlAndUnknownCodePointsHaveNoCode) {
  for (char32_t cp : {U'\0', U'\x07', U'\x1b', U'\x1f', U'\x7f', U'\x9b', U'\u20ac', U'\U0001F600'}) {
    EXPECT_EQ(Cp437CodeOf(cp), -1) << static_cast<unsigned>(cp);
  }
  EXPECT_EQ(Cp437CodeOf(U' '), 32);
}

}  // namespace

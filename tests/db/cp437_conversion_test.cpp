#include "db/cp437_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// A UTF-8 text and what its conversion gives.
struct ConversionCase {
  std::string text;
  std::string codes;
  Cp437Problem problem;
  std::size_t column;
  char32_t code_point;
};

TEST(Utf8ToCp437, ConvertsTextAndTellsWhereItStops) {
  const ConversionCase cases[] = {
      {"Watch the Ferrengi", "Watch the Ferrengi", Cp437Problem::None, 0, 0},
      {"\u263A \u00E9t\u00E9", "\x01 \x82t\x82", Cp437Problem::None, 0, 0},
      {"\u2591\u00A0\u25A0", "\xB0\xFF\xFE", Cp437Problem::None, 0, 0},
      {"ab\u20AC", "ab", Cp437Problem::NoSuchCharacter, 3, 0x20AC},
      {"a\tb", "a", Cp437Problem::NoSuchCharacter, 2, 0x09},
      {"x\x7F", "x", Cp437Problem::NoSuchCharacter, 2, 0x7F},
      {"ab\xC3", "ab", Cp437Problem::NotUtf8, 3, 0},
      {"\xC0\xAF", "", Cp437Problem::NotUtf8, 1, 0},
      {"a\xED\xA0\x80", "a", Cp437Problem::NotUtf8, 2, 0},
      {"\xFF", "", Cp437Problem::NotUtf8, 1, 0},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Cp437Conversion conversion = Utf8ToCp437(c.text);
    EXPECT_EQ(conversion.problem, c.problem);
    if (c.problem == Cp437Problem::None) {
      EXPECT_EQ(conversion.codes, c.codes);
    } else {
      EXPECT_EQ(conversion.column, c.column);
    }
    if (c.problem == Cp437Problem::NoSuchCharacter) {
      EXPECT_EQ(conversion.code_point, c.code_point);
    }
  }
}

TEST(ShownCp437, ShowsEveryCodeAsItsGlyphAndDropsTheFilling) {
  EXPECT_EQ(ShownCp437(std::string("\x1B]0;x\x07 \x82t\x82   \0\0", 15)),
            "\u2190]0;x\u2022 \u00E9t\u00E9");
  EXPECT_EQ(ShownCp437(std::string("   \0 ", 5)), "");
  EXPECT_EQ(ShownCp437(std::string("\0A", 2)), " A");
}

TEST(LookAsUtf8, TellsUtf8OfSeveralBytesFromAsciiAndFromOtherBytes) {
  const std::pair<std::string, Utf8Look> cases[] = {
      {"", Utf8Look::Ascii},
      {std::string("tab\t\0\x7F", 7), Utf8Look::Ascii},
      {"caf\u00E9", Utf8Look::MultiByte},
      {"\u263A \U0001F600", Utf8Look::MultiByte},
      {"caf\x82", Utf8Look::NotUtf8},
      {"\u00E9 then \xE9", Utf8Look::NotUtf8},
      {"\xC3", Utf8Look::NotUtf8},
  };
  for (const auto& [bytes, look] : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(LookAsUtf8(bytes), look);
  }
}

}  // namespace

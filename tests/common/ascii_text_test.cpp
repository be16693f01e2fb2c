/*
 * Compares upper-casing over every byte value and trailing-blank removal over a table of short
 * texts.
 */
#include "common/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(AsciiUpper, CapitalizesOnlyTheLettersAToZ) {
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int code = 0; code < 256; ++code) {
    // Codes from 128 up turn negative where char is signed; find compares them as char, so they
    // match no letter and are expected back unchanged.
    const char c = static_cast<char>(code);
    const std::size_t at = lower.find(c);
    const char expected = at == std::string::npos ? c : upper[at];
    EXPECT_EQ(AsciiUpper(c), expected) << code;
  }
  // The bytes next to the letters, and the Latin-1 and code page 437 letters.
  EXPECT_EQ(AsciiUpper('`'), '`');
  EXPECT_EQ(AsciiUpper('{'), '{');
  EXPECT_EQ(AsciiUpper('\xE1'), '\xE1');
  EXPECT_EQ(AsciiUpper('\x82'), '\x82');
}

TEST(WithoutTrailingBlanks, DropsOnlyTheBlanksAtTheEnd) {
  struct Case {
    std::string text, expected;
  };
  // Only the blank counts: a tab or a NUL at the end stays and shields a blank before it. The s
  // suffix keeps the NUL in the string.
  const Case cases[] = {{"", ""},        {"   ", ""},       {"A", "A"},         {"A  ", "A"},
                        {" A ", " A"},   {"A B  ", "A B"}, {"A\t ", "A\t"},    {"A \0"s, "A \0"s}};
  for (const Case& c : cases) EXPECT_EQ(WithoutTrailingBlanks(c.text), c.expected) << c.text;
}

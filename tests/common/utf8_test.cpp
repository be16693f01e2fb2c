#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// Bytes and what their first character decodes to: the code point and the
/// bytes it took, or length 0 for bytes of no well-formed sequence.
struct DecodeCase {
  std::string bytes;
  char32_t code_point;
  std::size_t length;
};

TEST(DecodeUtf8, TakesTheShortestFormOfAScalarValueOnly) {
  const DecodeCase cases[] = {
      {"A", U'A', 1},
      {std::string("\0", 1), 0, 1},
      {"\xC3\xA9x", 0xE9, 2},                 // é, then more text
      {"\xE2\x96\x91", 0x2591, 3},            // ░
      {"\xF0\x9F\x98\x80", 0x1F600, 4},       // beyond the basic plane
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},      // the last code point
      {"\x80", 0, 0},                         // a continuation byte first
      {"\xC0\x80", 0, 0},                     // overlong NUL
      {"\xC1\xBF", 0, 0},                     // overlong
      {"\xE0\x9F\xBF", 0, 0},                 // overlong in three bytes
      {"\xF0\x8F\xBF\xBF", 0, 0},             // overlong in four bytes
      {"\xED\xA0\x80", 0, 0},                 // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},             // past U+10FFFF
      {"\xF8\x88\x80\x80\x80", 0, 0},         // no lead byte of UTF-8
      {"\xC3", 0, 0},                         // cut short
      {"\xE2\x96", 0, 0},                     // cut short
      {"\xC3(", 0, 0},                        // broken by a byte that does not continue it
  };
  for (const DecodeCase& c : cases) {
    const std::optional<Utf8Character> decoded = DecodeUtf8(c.bytes);
    if (c.length == 0) {
      EXPECT_FALSE(decoded) << "bytes of " << c.bytes.size();
      continue;
    }
    ASSERT_TRUE(decoded) << "code point " << static_cast<unsigned long>(c.code_point);
    EXPECT_EQ(decoded->code_point, c.code_point);
    EXPECT_EQ(decoded->length, c.length);
  }
}

}  // namespace

/*
 * Pins down how a UTF-16 command line is cut and converted. Two tests split off the program name
 * and look for a tail of exactly one word; the others take UTF-16 to code page 437 and UTF-8 to
 * UTF-16, and one sends the table's glyphs through both conversions.
 */
#include "platform/wide_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/cp437.h"

namespace {

struct TailCase {
  std::u16string line;
  std::u16string tail;
};

// A name that opens with a quote runs to the closing quote, any other to the first blank or tab,
// and that separator stays in the tail. An unclosed quote takes the whole line, so the tail is
// empty.
TEST(TailAfterProgramName, CutsTheNameAsWindowsDoes) {
  const TailCase kCases[] = {
      {u"oskiver.exe F:-4 I:MSGS.DAT", u" F:-4 I:MSGS.DAT"},
      {u"oskiver", u""},
      {u"", u""},
      {u"oskiver.exe   F:7 I:A.DAT  ", u"   F:7 I:A.DAT  "},
      {u"oskiver\tF:5 I:A", u"\tF:5 I:A"},
      {u"\"C:\\Program Files\\Oskiver\\oskiver.exe\" F:5 I:A", u" F:5 I:A"},
      {u"\"C:\\BBS\\oskiver.exe\"F:5 I:A", u"F:5 I:A"},
      {u"C:\\BBS\\oskiver.exe F:1 I:\"X\"", u" F:1 I:\"X\""},
      {u"\"unclosed quote F:5", u""},
      // The tail is handed over as typed: quotes and blanks inside it stay.
      {u"oskiver F:5 I:\"A B.DAT\"", u" F:5 I:\"A B.DAT\""},
  };
  for (const TailCase& c : kCases) {
    EXPECT_EQ(std::u16string(TailAfterProgramName(c.line)), c.tail)
        << std::string(c.line.begin(), c.line.end());
  }
}

// Blanks and tabs around the word are dropped, but a quote rules the word out, even when it
// encloses just --help.
TEST(SoleWordOfTail, IsTheOneWordAsTyped) {
  const struct {
    std::u16string tail;
    std::optional<std::u16string> word;
  } kCases[] = {
      {u" --help", u"--help"},
      {u"--help", u"--help"},
      {u"   --version\t ", u"--version"},
      {u" --HELP", u"--HELP"},
      {u"", std::nullopt},
      {u"  \t", std::nullopt},
      {u" --help x", std::nullopt},
      {u" \" --help\"", std::nullopt},
      {u" \"--help\"", std::nullopt},
      {u" --help\tx", std::nullopt},
  };
  for (const auto& c : kCases) {
    const std::optional<std::u16string_view> word = SoleWordOfTail(c.tail);
    EXPECT_EQ(word ? std::optional<std::u16string>(std::u16string(*word)) : std::nullopt, c.word)
        << std::string(c.tail.begin(), c.tail.end());
  }
}

struct Cp437Case {
  std::u16string text;
  std::string codes;
};

// The mark is given per character, not per UTF-16 unit: the pair for U+1F600 costs one question
// mark. A lone surrogate costs one too, and the A beside it is kept.
TEST(Cp437FromUtf16, KeepsAsciiAndMapsTheRestOrMarksIt) {
  const Cp437Case kCases[] = {
      {u"F:5 I:MSGS.DAT", "F:5 I:MSGS.DAT"},
      {u"\t\r\x7f", "\t\r\x7f"},
      {u"\u00c4\u00e9\u00df\u2591\u2588\u00a0", "\x8e\x82\xe1\xb0\xdb\xff"},
      {u"\u263a", "\x01"},
      {u"\u20ac\u4e2d", "??"},
      {u"\U0001F600", "?"},                              // a pair, one character
      {std::u16string(1, char16_t(0xD800)) + u"A", "?A"},  // a lone high surrogate
      {u"A" + std::u16string(1, char16_t(0xDC00)), "A?"},  // a lone low surrogate
  };
  for (const Cp437Case& c : kCases) {
    EXPECT_EQ(Cp437FromUtf16(c.text), c.codes);
  }
}

TEST(Utf16FromUtf8, EveryGlyphOfTheTableComesBackAsItsCode) {
  for (int code = 1; code < 256; ++code) {
    const std::u16string wide = Utf16FromUtf8(Cp437Glyph(static_cast<std::uint8_t>(code)));
    ASSERT_EQ(wide.size(), 1u) << code;
    EXPECT_NE(wide[0], u'\uFFFD') << code;
    // The blank-looking glyphs 0 and 255 aside, every glyph is a character
    // that is no control, and that maps back onto its own code.
    EXPECT_GE(wide[0], u' ') << code;
    const std::string back = Cp437FromUtf16(wide);
    if (code < 32 || code > 126) {
      // Without the cast, a signed char would hold code 0x8E as -114, which never equals 142.
      EXPECT_EQ(static_cast<std::uint8_t>(back[0]), code) << code;
    }
  }
}

struct Utf8Case {
  std::string bytes;
  std::u16string wide;
};

TEST(Utf16FromUtf8, ReplacesWhatIsNotUtf8) {
  // Each bad byte here gives its own U+FFFD, so the cut-short E2 96 gives two. The last literal is
  // split because B is a hex digit and would join the escape before it.
  const Utf8Case kCases[] = {
      {"\x1b[1;1H", u"\x1b[1;1H"},
      {"\xe2\x96\x88", u"\u2588"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"\xff", u"\uFFFD"},
      {"\xc0\xaf", u"\uFFFD\uFFFD"},          // overlong
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xe2\x96", u"\uFFFD\uFFFD"},           // cut short
      {"A\x80" "B", u"A\uFFFDB"},
  };
  for (const Utf8Case& c : kCases) {
    EXPECT_EQ(Utf16FromUtf8(c.bytes), c.wide);
  }
}

}  // namespace

#include "console/plain_output.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::string_literals;

/// One show on the redirected output: a text, or an integer when `text` is null.
struct Show {
  const char* text;
  std::size_t length;
  std::int16_t value;
  bool line_break;
};

Show Text(std::string_view text, bool line_break = false) {
  return {text.data(), text.size(), 0, line_break};
}
Show Integer(std::int16_t value, bool line_break = false) {
  return {nullptr, 0, value, line_break};
}

/// A series of shows on an output of the given width and the bytes it writes.
struct PlainCase {
  const char* name;
  int width;
  std::vector<Show> shows;
  std::string expected;
};

TEST(PlainOutput, WritesExactBytes) {
  const std::string fifteen = "ABCDEFGHIJKLMNO";
  const std::string nul_text = "a\0b"s;
  const std::string nul_end = "abcdefg\0"s;
  const PlainCase cases[] = {
      {"NUL is dropped", 80, {Text(nul_text)}, "ab"},
      {"a dropped NUL takes no column", 10, {Text(nul_end), Integer(5)}, "abcdefg 5 "},
      {"CR and LF become CR LF", 80, {Text("a\rb\nc")}, "a\r\nb\r\nc"},
      {"line break", 80, {Text("x", true), Text("y", true)}, "x\r\ny\r\n"},
      {"integer with line break", 80, {Integer(-4, true)}, "-4 \r\n"},
      {"long text is not wrapped", 10, {Text(fifteen, true)}, fifteen + "\r\n"},
      {"long text from column 1 takes no break first", 10, {Text(fifteen), Text("Z")},
       fifteen + "\r\nZ"},
      {"number fits in the last columns", 10, {Text("abcdefg"), Integer(5)}, "abcdefg 5 "},
      {"number that does not fit starts a line", 10, {Text("abcdefgh"), Integer(5)},
       "abcdefgh\r\n 5 "},
      {"CR inside a text restarts the count", 10, {Text("abcdefgh\r"), Integer(5)},
       "abcdefgh\r\n 5 "},
      {"code 11 restarts the count and is written", 10, {Text("abcdefgh\x0b"), Integer(5)},
       "abcdefgh\x0b 5 "},
      {"code 12 restarts the count and is written", 10, {Text("abcdefgh\x0c"), Integer(5)},
       "abcdefgh\x0c 5 "},
      {"tab from column 1 counts to column 9", 20, {Text("\t"), Text("123456789012")},
       "\t123456789012"},
      {"text one over the room after a tab breaks", 20, {Text("\t"), Text("1234567890123")},
       "\t\r\n1234567890123"},
      {"tab from column 8 counts to column 17", 20, {Text("abcdefg\t"), Text("1234")},
       "abcdefg\t1234"},
      {"after a tab from column 8 five do not fit", 20, {Text("abcdefg\t"), Text("12345")},
       "abcdefg\t\r\n12345"},
      {"empty text with break from column 1", 80, {Text("", true), Text("", true)},
       "\r\n\r\n"},
      {"empty text past the end of the line takes no break", 4, {Text("abcdef"), Text("")},
       "abcdef"},
  };
  for (const auto& c : cases) {
    PlainOutput out;
    out.width = c.width;
    for (const auto& show : c.shows) {
      if (show.text) {
        WriteText(out, std::string_view(show.text, show.length), show.line_break);
      } else {
        WriteInteger(out, show.value, show.line_break);
      }
    }
    EXPECT_EQ(out.pending, c.expected) << c.name;
  }
}

}  // namespace

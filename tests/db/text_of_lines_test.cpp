#include "db/text_of_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// The look at `bytes`, added in pieces of `piece` bytes.
TextOfLinesLook Look(const std::string& bytes, std::size_t piece) {
  TextOfLinesLook look;
  for (std::size_t at = 0; at < bytes.size(); at += piece) look.Add(bytes.substr(at, piece));
  look.Add({});
  return look;
}

/// Lines of `width` bytes, line end (CR LF) last, `count` of them.
std::string FixedLines(std::size_t count, std::size_t width = 160) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k) {
    std::string line = "Line " + std::to_string(k + 1);
    line.resize(width - 2, ' ');
    text += line + "\r\n";
  }
  return text;
}

TEST(TextOfLinesLook, TellsATextOfAnyCodePageFromADatabase) {
  struct Case {
    std::string bytes;
    bool text;
  };
  const std::string record = std::string("A message") + std::string(151, ' ');
  const Case cases[] = {
      {"Hello\r\nthere\n", true},
      {"tab\tand form feed\f\n\x1a", true},                // a DOS text's end mark
      {"Gr\xc3\xbc\xc3\x9f" "e\nno end", true},            // UTF-8, no line end at its end
      {"no line end at all", false},
      {std::string("a line\n\0\0", 9), false},              // a record's zero padding
      {"a line\n\x1b[2J", false},                           // an escape code, no line end last
      {"a line\n\x1b[2J\n", true},                          // ... and with one: a DOS text
      {"\xc9\xcd\xcd\xbb box\r\n\xc8\xcd\xcd\xbc\r\n\x1a", true},  // code page 437 box drawing
      {"code page 437: \x81\x94\nand no end", false},
      {"raw \x12\x13 bytes\r\n", true},
      {"a line\nand \xe2\x94", false},                      // a character cut by the file's end
      {record + record, false},                             // a database
      {record + "\n" + record, false},                      // one with a code 10 (a glyph) inside
      {FixedLines(3), true},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
      SCOPED_TRACE(c.bytes + " in pieces of " + std::to_string(piece));
      EXPECT_EQ(Look(c.bytes, piece).IsText(), c.text);
    }
  }
}

TEST(TextOfLinesLook, LinesThatFillTheRecords) {
  EXPECT_TRUE(Look(FixedLines(4), 61).LinesFillRecords());
  EXPECT_TRUE(Look(FixedLines(4) + "\x1a", 61).LinesFillRecords());  // the end mark past them
  EXPECT_FALSE(Look(FixedLines(4) + "more\r\n", 61).LinesFillRecords());
  EXPECT_FALSE(Look(FixedLines(4, 80), 61).LinesFillRecords());
  EXPECT_FALSE(Look(FixedLines(3) + FixedLines(1, 159) + "x", 61).LinesFillRecords());
  EXPECT_FALSE(Look("short\r\n", 61).LinesFillRecords());
}

TEST(TextOfLinesLook, TheFirstBuildThatTakesEveryLine) {
  struct Case {
    std::string bytes;
    std::string options;
    bool clean;
    std::size_t refused_line;
  };
  const std::string long_line(170, 'x');
  const Case cases[] = {
      {"plain ASCII\r\nlines\r\n", "", true, 0},
      {"ASCII with its end mark\r\n\x1a", "--code-page 437", true, 0},
      {"\xc9\xcd\xcd\xbb\r\n\x1a", "--code-page 437", true, 0},
      {"Gr\xc3\xbc\xc3\x9f" "e\n", "", true, 0},
      {long_line + "\n", "--truncate", true, 0},
      {"\xc9\xcd\n" + long_line + "\n", "--truncate --code-page 437", true, 0},
      // UTF-8 with a character code page 437 lacks: the UTF-8 build and the
      // line it refuses; code page 437 would store its bytes as glyphs.
      {"one\n\xe2\x82\xac 5\n", "", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const TextBuild build = Look(c.bytes, 5).Build();
    EXPECT_EQ(build.options, c.options);
    EXPECT_EQ(build.clean, c.clean);
    EXPECT_EQ(build.refused_line, c.refused_line);
    if (!c.clean) {
      EXPECT_NE(build.reason.find("U+20AC"), std::string::npos) << build.reason;
    }
  }
}

}  // namespace

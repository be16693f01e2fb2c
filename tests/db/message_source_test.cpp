#include "db/message_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// A message as stored: the text and blanks up to 160 bytes.
MessageText Stored(const std::string& text) {
  MessageText message;
  message.fill(' ');
  for (std::size_t i = 0; i < text.size(); ++i) message[i] = static_cast<std::uint8_t>(text[i]);
  return message;
}

/// Every line the reader gives for `text`, added in pieces of `piece` bytes.
std::vector<MessageLine> ReadAll(const std::string& text, bool truncate, std::size_t piece,
                                 CodePage code_page = CodePage::Utf8) {
  MessageReader reader(truncate, code_page);
  std::vector<MessageLine> lines;
  for (std::size_t at = 0;; at += piece) {
    while (std::optional<MessageLine> line = reader.Next()) lines.push_back(*line);
    if (at >= text.size() || reader.Ended()) break;
    reader.Add(std::string_view(text).substr(at, piece));
  }
  reader.Add({});
  while (std::optional<MessageLine> line = reader.Next()) lines.push_back(*line);
  return lines;
}

TEST(MessageReader, OneMessagePerLineSkippingCommentsAndEmptyLines) {
  const std::string text = "\xEF\xBB\xBF" "first\r\n# a comment\n\n  second \u00E9  \nthird";
  // The same lines whether the text comes whole or byte by byte.
  for (std::size_t piece : {text.size(), std::size_t{1}, std::size_t{2}}) {
    const std::vector<MessageLine> lines = ReadAll(text, false, piece);
    ASSERT_EQ(lines.size(), 3u) << piece;
    EXPECT_EQ(lines[0].line, 1u);
    EXPECT_EQ(lines[0].message, Stored("first"));
    EXPECT_EQ(lines[1].line, 4u);
    EXPECT_EQ(lines[1].message, Stored("  second \x82"));
    EXPECT_EQ(lines[2].line, 5u);
    EXPECT_EQ(lines[2].message, Stored("third"));
    for (const MessageLine& line : lines) {
      EXPECT_EQ(line.kind, LineKind::Message);
      EXPECT_FALSE(line.cut);
    }
  }
  // A byte order mark is dropped at the start of the text only.
  const std::vector<MessageLine> later = ReadAll("one\n\xEF\xBB\xBFtwo\n", false, 64);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[1].kind, LineKind::Refused);
  EXPECT_EQ(later[1].reason, "column 1: character U+FEFF is not in code page 437");
}

TEST(MessageReader, LongLinesAreRefusedOrCut) {
  const std::string exact(160, 'x');
  const std::string text = exact + "\n" + exact + "y\n" + "ok\n";
  const std::vector<MessageLine> refused = ReadAll(text, false, 100);
  ASSERT_EQ(refused.size(), 3u);
  EXPECT_EQ(refused[0].kind, LineKind::Message);
  EXPECT_EQ(refused[1].kind, LineKind::Refused);
  EXPECT_EQ(refused[1].line, 2u);
  EXPECT_EQ(refused[1].reason, "161 characters, a message holds at most 160");
  EXPECT_EQ(refused[2].kind, LineKind::Message);

  const std::vector<MessageLine> cut = ReadAll(text, true, 100);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[1].kind, LineKind::Message);
  EXPECT_TRUE(cut[1].cut);
  EXPECT_EQ(cut[1].message, Stored(exact));
  EXPECT_FALSE(cut[0].cut);
}

TEST(MessageReader, ACharacterOutsideCodePage437IsRefusedEvenWhenCutting) {
  const std::vector<MessageLine> lines = ReadAll("good\nfive \u20AC\n", true, 64);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].kind, LineKind::Refused);
  EXPECT_EQ(lines[1].line, 2u);
  EXPECT_EQ(lines[1].reason, "column 6: character U+20AC is not in code page 437");
}

TEST(MessageReader, ALineBeyondTheLongestStopsTheTextWhetherItEndsOrNot) {
  const std::string longest(kLongestLine, 'x');
  for (bool truncate : {false, true}) {
    // A line of kLongestLine bytes is still read, as a line to refuse or cut.
    const std::vector<MessageLine> read = ReadAll(longest + "\nok\n", truncate, 1000);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].kind, truncate ? LineKind::Message : LineKind::Refused);

    for (const std::string& text : {"ok\n# c\n" + longest + "x\nnever read\n",
                                    "ok\n# c\n" + longest + "x"}) {
      const std::vector<MessageLine> lines = ReadAll(text, truncate, 1000);
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[1].kind, LineKind::TooLong);
      EXPECT_EQ(lines[1].line, 3u);
    }
  }
  // A text without line ends is refused once a line's worth has come, not
  // at its end: the reader keeps no more than that.
  MessageReader reader(false);
  const std::string zeros(kLongestLine / 2, '\0');
  reader.Add(zeros);
  EXPECT_FALSE(reader.Next());
  reader.Add(zeros);
  EXPECT_FALSE(reader.Next());
  reader.Add(zeros);
  const std::optional<MessageLine> stop = reader.Next();
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->kind, LineKind::TooLong);
  EXPECT_EQ(stop->line, 1u);
  reader.Add("more\n");
  EXPECT_FALSE(reader.Next());
}

TEST(MessageReader, TheLineOfTheMessageBeyondTheLimitStopsTheText) {
  // Comments and empty lines do not count; refused lines do.
  std::string text = "# head\n\nbad \t tab\n";
  for (std::size_t k = 2; k <= kMostMessages; ++k) text += "m\n";
  text += "# still fine\nthe one too many\nnever read\n";
  const std::vector<MessageLine> lines = ReadAll(text, false, 4096);
  ASSERT_EQ(lines.size(), kMostMessages + 1);
  EXPECT_EQ(lines.front().kind, LineKind::Refused);
  EXPECT_EQ(lines[kMostMessages - 1].kind, LineKind::Message);
  EXPECT_EQ(lines.back().kind, LineKind::TooMany);
  EXPECT_EQ(lines.back().line, kMostMessages + 4);
}

TEST(MessageReader, ADosTextHoldsTheCodesAsTheyAreAndEndsAtByte26) {
  using namespace std::string_literals;
  // What each text gives: the messages as (line, record text), in order.
  const struct {
    std::string text;
    std::vector<std::pair<std::size_t, std::string>> messages;
  } cases[] = {
      {"Hello \x82t\xE9\r\nSecond\r\n\x1A", {{1, "Hello \x82t\xE9"}, {2, "Second"}}},
      // LF alone ends a line too; comments, blank lines and trailing blanks go.
      {"# head\r\n\r\n   \nx  \r\n #kept\n", {{4, "x"}, {5, " #kept"}}},
      // Every code but the line ends and 26 is stored as it is: controls, a
      // lone CR, a byte order mark, zero bytes, also at the end.
      {"\x01\t\x1B[2J\x7F\xFF\n\xEF\xBB\xBF" "a\rb\n\0z\0\0\r\n"s,
       {{1, "\x01\t\x1B[2J\x7F\xFF"}, {2, "\xEF\xBB\xBF" "a\rb"}, {3, "\0z\0\0"s}}},
      // Byte 26 ends the text in the middle of a line, and nothing after it
      // is read: not even a line too long.
      {"one\ntwo\x1Athree\n"s + std::string(5000, 'x'), {{1, "one"}, {2, "two"}}},
      {"\x1A" "never\n", {}},
      {"no line end", {{1, "no line end"}}},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {c.text.size() + 1, std::size_t{1}, std::size_t{3}}) {
      SCOPED_TRACE(c.text.substr(0, 40) + " in pieces of " + std::to_string(piece));
      const std::vector<MessageLine> lines = ReadAll(c.text, false, piece, CodePage::Cp437);
      ASSERT_EQ(lines.size(), c.messages.size());
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].kind, LineKind::Message) << lines[i].reason;
        EXPECT_EQ(lines[i].line, c.messages[i].first);
        EXPECT_EQ(lines[i].message, Stored(c.messages[i].second));
      }
    }
  }
}

TEST(MessageReader, ADosTextKeepsTheLimitsOfATextOfMessages) {
  const std::string exact(160, '\xDB');
  const std::vector<MessageLine> lines =
      ReadAll(exact + "\r\n" + exact + "\xB0  \r\n", false, 100, CodePage::Cp437);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].kind, LineKind::Message);
  EXPECT_EQ(lines[1].kind, LineKind::Refused);
  EXPECT_EQ(lines[1].reason, "161 characters, a message holds at most 160");
  const std::vector<MessageLine> cut =
      ReadAll(exact + "\xB0\r\n", true, 100, CodePage::Cp437);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_TRUE(cut[0].cut);
  EXPECT_EQ(cut[0].message, Stored(exact));

  const std::vector<MessageLine> too_long =
      ReadAll("ok\r\n" + std::string(kLongestLine + 1, 'x') + "\x1A", false, 1000,
              CodePage::Cp437);
  ASSERT_EQ(too_long.size(), 2u);
  EXPECT_EQ(too_long[1].kind, LineKind::TooLong);
  EXPECT_EQ(too_long[1].line, 2u);
}

TEST(MessageReader, TellsATextThatLooksLikeTheOtherCharacterSet) {
  struct Case {
    std::string text;
    CodePage code_page;
    std::size_t not_utf8, dos_end, utf8;
  };
  const Case cases[] = {
      {"ok\ncaf\x82\nbad \xE9\n", CodePage::Utf8, 2, 0, 0},
      {"ok\r\nplain\r\n\x1A", CodePage::Utf8, 0, 3, 0},
      {"caf\u00E9\n", CodePage::Utf8, 0, 0, 0},
      // A comment counts: its bytes are the text's too.
      {"plain\n# caf\u00E9\nsecond \u263A\n", CodePage::Cp437, 0, 0, 2},
      {"caf\u00E9\r\n\x82t\xE9\r\n", CodePage::Cp437, 0, 0, 0},
      {"plain ASCII\r\n", CodePage::Cp437, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MessageReader reader(false, c.code_page);
    reader.Add(c.text);
    reader.Add("");
    while (reader.Next()) {
    }
    EXPECT_EQ(reader.NotUtf8Line(), c.not_utf8);
    EXPECT_EQ(reader.DosEndLine(), c.dos_end);
    EXPECT_EQ(reader.Utf8LookingLine(), c.utf8);
  }
}

}  // namespace

#include "db/message_source.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// A message as stored: the text and blanks up to 160 bytes.
MessageText Stored(const std::string& text) {
  MessageText message;
  message.fill(' ');
  for (std::size_t i = 0; i < text.size(); ++i) message[i] = static_cast<std::uint8_t>(text[i]);
  return message;
}

TEST(ReadMessageSource, OneMessagePerLineSkippingCommentsAndEmptyLines) {
  const MessageSource source =
      ReadMessageSource("\xEF\xBB\xBF" "first\r\n# a comment\n\n  second \u00E9  \nthird", false);
  ASSERT_EQ(source.messages.size(), 3u);
  EXPECT_EQ(source.messages[0], Stored("first"));
  EXPECT_EQ(source.messages[1], Stored("  second \x82"));
  EXPECT_EQ(source.messages[2], Stored("third"));
  EXPECT_TRUE(source.refused.empty());
  EXPECT_TRUE(source.cut.empty());
}

TEST(ReadMessageSource, LongLinesAreRefusedOrCut) {
  const std::string exact(160, 'x');
  const std::string text = exact + "\n" + exact + "y\n" + "ok\n";
  const MessageSource refused = ReadMessageSource(text, false);
  ASSERT_EQ(refused.refused.size(), 1u);
  EXPECT_EQ(refused.refused[0].line, 2u);
  EXPECT_EQ(refused.messages.size(), 2u);

  const MessageSource cut = ReadMessageSource(text, true);
  EXPECT_TRUE(cut.refused.empty());
  EXPECT_EQ(cut.cut, std::vector<std::size_t>{2});
  ASSERT_EQ(cut.messages.size(), 3u);
  EXPECT_EQ(cut.messages[1], Stored(exact));
}

TEST(ReadMessageSource, ACharacterOutsideCodePage437IsRefusedEvenWhenCutting) {
  const MessageSource source = ReadMessageSource("good\nfive \u20AC\n", true);
  ASSERT_EQ(source.refused.size(), 1u);
  EXPECT_EQ(source.refused[0].line, 2u);
  EXPECT_EQ(source.refused[0].reason, "column 6: character U+20AC is not in code page 437");
}

TEST(DatabaseBytes, PutsTheRecordsBackToBack) {
  const std::string bytes = DatabaseBytes({Stored("a"), Stored("b")});
  EXPECT_EQ(bytes, "a" + std::string(159, ' ') + "b" + std::string(159, ' '));
}

}  // namespace

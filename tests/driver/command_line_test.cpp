#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver/read_number.h"

namespace {

/// A command tail as typed after the program's name and what is cut from it.
struct CommandLineCase {
  std::string tail;
  std::string command_line;
  std::string sender;
  double sender_value;
  std::optional<std::string> database_name;  // nullopt: refused
};

TEST(CommandLine, Table) {
  const CommandLineCase cases[] = {
      {"F:-4 I:MSGS.DAT", "F:-4 I:MSGS.DAT", "-4", -4.0, "MSGS.DAT"},
      {"f:12 i:msgs.dat", "F:12 I:MSGS.DAT", "12", 12.0, "MSGS.DAT"},
      {"   F:7 I:A.DAT", "F:7 I:A.DAT", "7", 7.0, "A.DAT"},
      {"XX I:A.DAT", "XX I:A.DAT", "", 0.0, "A.DAT"},
      {"I:A.DAT", "I:A.DAT", "A.D", 0.0, "A.DAT"},
      {"I:", "I:", "", 0.0, ""},
      {"F:1234 I:A.DAT", "F:1234 I:A.DAT", "123", 123.0, "A.DAT"},
      {"F:5\tI:A.DAT", "F:5\tI:A.DAT", "5\tI", 5.0, "A.DAT"},
      {"F:I:A.DAT", "F:I:A.DAT", "I:A", 0.0, "A.DAT"},
      {"F:5 I:", "F:5 I:", "5", 5.0, ""},
      {"F:5 I:A.DAT I:B.DAT", "F:5 I:A.DAT I:B.DAT", "5", 5.0, "A.DAT I:B.DAT"},
      {"F:5 I:A.DAT X", "F:5 I:A.DAT X", "5", 5.0, "A.DAT X"},
      {"F:5 I:A.DAT  ", "F:5 I:A.DAT  ", "5", 5.0, "A.DAT  "},
      {"F:5 A.DAT", "F:5 A.DAT", "5", 5.0, std::nullopt},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE("tail: \"" + c.tail + "\"");
    const std::string line = TakeCommandLine(c.tail);
    EXPECT_EQ(line, c.command_line);
    const std::string sender = TakeSender(line);
    EXPECT_EQ(sender, c.sender);
    EXPECT_EQ(ReadNumber(sender), c.sender_value);
    EXPECT_EQ(TakeDatabaseName(line), c.database_name);
  }
}

// How the tail becomes the command line: where it is cut, what is skipped.
TEST(CommandLine, TakingTheTail) {
  const struct {
    std::string tail;
    std::string command_line;
  } cases[] = {
      {"F:5 I:A.DAT\rI:B.DAT", "F:5 I:A.DAT"},
      {std::string("F:5 I:A.DAT\0I:B.DAT", 19), "F:5 I:A.DAT"},
      {"\rF:5", ""},
      {"", ""},
      {"    ", ""},
      {"\tF:5 I:A", "\tF:5 I:A"},       // a tab is not skipped
      {" \t f:5", "\t F:5"},
      {"F:5 I:a\x84{z}~", "F:5 I:A\x84{Z}~"},  // only a to z change
      {"F:5\nI:A", "F:5\nI:A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("tail: \"" + c.tail + "\"");
    EXPECT_EQ(TakeCommandLine(c.tail), c.command_line);
  }
}

// A long tail is kept whole, so a long path names the file it says.
TEST(CommandLine, LongTailIsNotCut) {
  const std::string path = "c:\\" + std::string(150, 'd') + "\\msgs.dat";
  const std::string line = TakeCommandLine("F:5 I:" + path);
  ASSERT_GT(line.size(), 126u);
  EXPECT_EQ(TakeDatabaseName(line), "C:\\" + std::string(150, 'D') + "\\MSGS.DAT");
}

// The sender: columns 3 to 5, ended by a blank only.
TEST(CommandLine, Sender) {
  const struct {
    std::string command_line;
    std::string sender;
  } cases[] = {
      {"", ""},
      {"F:", ""},
      {"F:9", "9"},
      {"F: 12", ""},
      {"F:1 2", "1"},
      {"F:12 ", "12"},
      {"F:\t\t\t\t", "\t\t\t"},
      {"  -4", "-4"},         // columns 1 and 2 are never looked at
      {"F:-4X", "-4X"},
      {"F:ABCDE", "ABC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("command line: \"" + c.command_line + "\"");
    EXPECT_EQ(TakeSender(c.command_line), c.sender);
  }
}

}  // namespace

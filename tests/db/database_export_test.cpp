#include "db/database_export.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/message_source.h"

namespace {

/// A record of the text, filled with blanks.
std::string Record(const std::string& text, char fill = ' ') {
  std::string record = text;
  record.resize(kMessageWidth, fill);
  return record;
}

/// The database that building `text` gives.
std::string Rebuilt(const std::string& text, CodePage code_page = CodePage::Utf8) {
  MessageReader reader(false, code_page);
  reader.Add(text);
  reader.Add("");
  std::string database;
  while (const std::optional<MessageLine> line = reader.Next()) {
    EXPECT_EQ(line->kind, LineKind::Message) << "line " << line->line << ": " << line->reason;
    database.append(line->message.begin(), line->message.end());
  }
  return database;
}

TEST(ExportDatabase, EveryCodeButZeroComesBackFromTheText) {
  // Codes 1 to 255, each once, spread over records, with blanks inside and
  // a leading blank: none of them a '#' or a blank at a record's start.
  std::string codes;
  for (int code = 1; code < 256; ++code) {
    if (code != '#' && code != ' ') codes += static_cast<char>(code);
  }
  std::string database;
  for (std::size_t at = 0; at < codes.size(); at += 100) {
    database += Record(codes.substr(at, 100) + " # in the middle ");
  }
  database += Record(" #" + std::string(10, ' ') + "x");
  database += std::string(kMessageWidth - 1, '\x7f') + '\xdb';

  const DatabaseExport exported = ExportDatabase(database);
  EXPECT_TRUE(exported.problems.empty());
  EXPECT_EQ(exported.tail, 0u);
  EXPECT_EQ(exported.written, database.size() / kMessageWidth);
  EXPECT_EQ(Rebuilt(exported.text), database);
  // One line a message, and nothing in it that a terminal takes as a control.
  for (char c : exported.text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n');
}

TEST(ExportDatabase, NamesWhatCannotComeBackTheSame) {
  const std::string database = Record("first") + Record("# a comment?") +
                               Record("") + std::string(kMessageWidth, '\0') +
                               Record(std::string("zero\0inside", 11)) + Record("zero filled", '\0') +
                               Record("last") + "tail";
  const DatabaseExport exported = ExportDatabase(database);
  ASSERT_EQ(exported.problems.size(), 5u);
  const std::pair<std::size_t, ExportProblem> expected[] = {
      {2, ExportProblem::Comment}, {3, ExportProblem::Empty}, {4, ExportProblem::Empty},
      {5, ExportProblem::ZeroBytes}, {6, ExportProblem::ZeroBytes}};
  for (std::size_t i = 0; i < exported.problems.size(); ++i) {
    EXPECT_EQ(exported.problems[i].message, expected[i].first);
    EXPECT_EQ(exported.problems[i].problem, expected[i].second);
  }
  EXPECT_EQ(exported.tail, 4u);
  EXPECT_EQ(exported.written, 4u);
  // The zero bytes come back as blanks; the others are left out.
  EXPECT_EQ(exported.text, "first\nzero inside\nzero filled\nlast\n");
  EXPECT_EQ(Rebuilt(exported.text),
            Record("first") + Record("zero inside") + Record("zero filled") + Record("last"));
}

TEST(ExportDatabase, AnEmptyDatabaseGivesNoText) {
  const DatabaseExport exported = ExportDatabase("");
  EXPECT_EQ(exported.text, "");
  EXPECT_EQ(exported.written, 0u);
  EXPECT_TRUE(exported.problems.empty());
}

TEST(ExportDatabase, ADosTextHoldsEveryCodeButTheLineEndsAsItIs) {
  // Every code but CR, LF and 26, zero among them, and records filled with
  // zero bytes or holding nothing but them: the DOS text gives them back.
  std::string codes;
  for (int code = 0; code < 256; ++code) {
    if (code != '#' && code != ' ' && code != '\r' && code != '\n' && code != 0x1A) {
      codes += static_cast<char>(code);
    }
  }
  std::string database;
  for (std::size_t at = 0; at < codes.size(); at += 100) {
    database += Record(codes.substr(at, 100) + " # in the middle ");
  }
  database += Record("zero filled", '\0') + std::string(kMessageWidth, '\0') +
              Record(" #, then blanks  ");
  const DatabaseExport exported = ExportDatabase(database, CodePage::Cp437);
  EXPECT_TRUE(exported.problems.empty());
  EXPECT_EQ(exported.written, database.size() / kMessageWidth);
  EXPECT_EQ(Rebuilt(exported.text, CodePage::Cp437), database);
  // One line a message, each ending in CR LF, the filling blanks dropped.
  EXPECT_TRUE(exported.text.ends_with(" #, then blanks\r\n"));
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = exported.text.find('\n', at)) != std::string::npos; ++at) {
    EXPECT_EQ(exported.text[at - 1], '\r');
    ++lines;
  }
  EXPECT_EQ(lines, exported.written);
}

TEST(ExportDatabase, ADosTextLeavesOutWhatCannotBeALine) {
  const std::string database = Record("first") + Record("cr\rinside") + Record("lf\n") +
                               Record("eof \x1A") + Record("# comment") + Record("") +
                               Record(std::string("\0", 1)) + Record("last");
  const DatabaseExport exported = ExportDatabase(database, CodePage::Cp437);
  const std::pair<std::size_t, ExportProblem> expected[] = {
      {2, ExportProblem::LineEnd}, {3, ExportProblem::LineEnd}, {4, ExportProblem::LineEnd},
      {5, ExportProblem::Comment}, {6, ExportProblem::Empty}};
  ASSERT_EQ(exported.problems.size(), std::size(expected));
  for (std::size_t i = 0; i < exported.problems.size(); ++i) {
    EXPECT_EQ(exported.problems[i].message, expected[i].first);
    EXPECT_EQ(exported.problems[i].problem, expected[i].second);
  }
  EXPECT_EQ(exported.text, std::string("first\r\n\0\r\nlast\r\n", 16));
}

}  // namespace

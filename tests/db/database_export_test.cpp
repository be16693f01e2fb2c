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
std::string Rebuilt(const std::string& text) {
  MessageReader reader(false);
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

}  // namespace

// oskiver-db's bash completion (packaging/bash-completion/oskiver-db) holds
// word lists of its own: they must be the table's.  The completion is a
// POSIX host's, installed beside the programs there.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "db/db_commands.h"

namespace {

std::string CompletionScript() {
  std::ifstream file(OSKIVER_SOURCE_DIR "/packaging/bash-completion/oskiver-db");
  EXPECT_TRUE(file) << "cannot read " OSKIVER_SOURCE_DIR "/packaging/bash-completion/oskiver-db";
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

/// The names of the command's options whose value is one of `values`,
/// joined by blanks; every option's for none.
std::string OptionsOf(const DbCommandEntry& entry, std::initializer_list<OptionValue> values) {
  std::string names;
  for (const DbOption& option : entry.options) {
    if (values.size() != 0 &&
        std::find(values.begin(), values.end(), option.value) == values.end()) {
      continue;
    }
    if (!names.empty()) names += ' ';
    names += option.name;
  }
  return names;
}

std::string OperandsOf(const DbCommandEntry& entry) {
  switch (entry.operands) {
    case Operands::Files: return "files";
    case Operands::Directory: return "directory";
    case Operands::RunWords: return "run";
    case Operands::Words: return "words";
  }
  return "";
}

TEST(DbCommandsCompletion, TheCompletionsWordListsAreTheTables) {
  const std::string script = CompletionScript();

  // The commands, in the table's order, and the program's own options.
  std::string commands;
  for (const DbCommandEntry& entry : DbCommands()) commands += std::string(entry.name) + " ";
  std::smatch first;
  ASSERT_TRUE(std::regex_search(script, first, std::regex(R"re(-W "([^"]*)" -- "\$cur"\))re")));
  EXPECT_EQ(first[1], commands + "--help --version");

  // Each command's line: `name) options="..." [words="..."] [pages="..."]
  // [files="..."] operands=KIND ;;`.
  std::map<std::string, std::map<std::string, std::string>> lines;
  const std::regex line(R"re(\n    ([a-z]+)\) ((?:[a-z]+=(?:"[^"]*"|[a-z]+) )+);;)re");
  const std::regex setting(R"re(([a-z]+)=(?:"([^"]*)"|([a-z]+)) )re");
  for (auto it = std::sregex_iterator(script.begin(), script.end(), line);
       it != std::sregex_iterator(); ++it) {
    std::map<std::string, std::string>& settings = lines[(*it)[1]];
    const std::string given = (*it)[2];
    for (auto s = std::sregex_iterator(given.begin(), given.end(), setting);
         s != std::sregex_iterator(); ++s) {
      settings[(*s)[1]] = (*s)[2].matched ? (*s)[2].str() : (*s)[3].str();
    }
  }
  EXPECT_EQ(lines.size(), DbCommands().size());
  for (const DbCommandEntry& entry : DbCommands()) {
    SCOPED_TRACE(std::string(entry.name));
    const auto found = lines.find(std::string(entry.name));
    ASSERT_NE(found, lines.end());
    std::map<std::string, std::string> settings = found->second;
    EXPECT_EQ(settings["options"], OptionsOf(entry, {}));
    // A number or a time: nothing to offer.
    EXPECT_EQ(settings["words"], OptionsOf(entry, {OptionValue::Word, OptionValue::Moment}));
    EXPECT_EQ(settings["players"], OptionsOf(entry, {OptionValue::Player}));
    EXPECT_EQ(settings["recipients"], OptionsOf(entry, {OptionValue::Recipient}));
    EXPECT_EQ(settings["senders"], OptionsOf(entry, {OptionValue::Sender}));
    EXPECT_EQ(settings["pages"], OptionsOf(entry, {OptionValue::CodePage}));
    EXPECT_EQ(settings["files"], OptionsOf(entry, {OptionValue::File}));
    EXPECT_EQ(settings["operands"], OperandsOf(entry));
    EXPECT_EQ(settings.size(), 8U);
  }
}

}  // namespace

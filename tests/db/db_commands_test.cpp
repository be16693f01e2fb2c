#include "db/db_commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(DbCommands, EachCommandOnceWithItsWordsInItsUsageAndHelp) {
  std::set<std::string_view> names;
  std::set<DbCommand> commands;
  const std::string program_usage = UsageLine(DbCommand::None);
  const std::string program_help = HelpText(DbCommand::None);
  for (const DbCommandEntry& entry : DbCommands()) {
    SCOPED_TRACE(std::string(entry.name));
    EXPECT_TRUE(names.insert(entry.name).second);
    EXPECT_TRUE(commands.insert(entry.command).second);
    EXPECT_EQ(FindDbCommand(entry.name), &entry);
    EXPECT_EQ(EntryOf(entry.command), &entry);
    EXPECT_EQ(NameOf(entry.command), entry.name);
    EXPECT_NE(entry.run, nullptr);
    EXPECT_LE(entry.least_files, entry.most_files);
    // The command read from its name, in the usage, the program's help and
    // its own.
    EXPECT_EQ(ReadDbCommandLine({entry.name, "--help"}).command, entry.command);
    EXPECT_NE(program_usage.find(std::string(entry.name)), std::string::npos);
    const std::string form = "\n  " + std::string(entry.synopsis);
    const std::size_t at = program_help.find(form);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(std::string_view(" \n").find(program_help.at(at + form.size())), std::string::npos);
    EXPECT_EQ(UsageLine(entry.command), entry.usage);
    EXPECT_TRUE(entry.usage.starts_with("usage: oskiver-db " + std::string(entry.name) + " "));
    EXPECT_TRUE(HelpText(entry.command).starts_with(entry.usage));
    // Every option of the command in its usage and its help, and read as its
    // own: another command's option is unknown to it.
    std::set<std::string_view> options;
    for (const DbOption& option : entry.options) {
      SCOPED_TRACE(std::string(option.name));
      EXPECT_TRUE(options.insert(option.name).second);
      EXPECT_NE(entry.usage.find(option.name), std::string_view::npos);
      EXPECT_NE(entry.help.find("\n  " + std::string(option.name)), std::string_view::npos);
      EXPECT_EQ(option.value == OptionValue::None, option.value_missing.empty());
      if (option.value != OptionValue::None) {
        EXPECT_EQ(ReadDbCommandLine({entry.name, option.name}).usage_error, option.value_missing);
      }
    }
    for (const DbCommandEntry& other : DbCommands()) {
      for (const DbOption& option : other.options) {
        if (options.contains(option.name)) continue;
        EXPECT_EQ(ReadDbCommandLine({entry.name, option.name}).usage_error,
                  "unknown option '" + std::string(option.name) + "' for " +
                      std::string(entry.name));
      }
    }
  }
  EXPECT_EQ(FindDbCommand("show"), nullptr);
  EXPECT_EQ(EntryOf(DbCommand::None), nullptr);
}

TEST(DbCommands, TheProgramsHelpSetsEachCommandsLines) {
  // A form short enough has what the command does beside it; a longer one
  // has it on the next line, at the same column.
  const std::string help = HelpText(DbCommand::None);
  EXPECT_NE(help.find("\n  list DATABASE                          list the messages of a database\n"),
            std::string::npos);
  EXPECT_NE(help.find("\n  check [--database NAME] [--sender N] [--shared] [DIRECTORY]\n"
                      "                                         look at a game directory before a "
                      "run\n"),
            std::string::npos);
  EXPECT_NE(help.find("  lock [--seconds N] [DIRECTORY]         hold twsmf.dat's lock as a run "
                      "does, to test\n"
                      "                                         from another machine that check "
                      "sees it\n"),
            std::string::npos);
}

}  // namespace

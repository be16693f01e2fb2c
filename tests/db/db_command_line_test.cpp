#include "db/db_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// A command line and what it asks for; an empty error text for a good one.
struct LineCase {
  std::vector<std::string_view> arguments;
  DbCommand command;
  std::vector<std::string> files;
  bool truncate;
  std::optional<std::size_t> last;
  std::string error;
};

TEST(ReadDbCommandLine, ReadsCommandsOptionsAndFiles) {
  const LineCase cases[] = {
      {{"build", "msgs.txt", "MSGS.DAT"}, DbCommand::Build, {"msgs.txt", "MSGS.DAT"}, false,
       std::nullopt, ""},
      {{"build", "msgs.txt", "--truncate", "MSGS.DAT"}, DbCommand::Build,
       {"msgs.txt", "MSGS.DAT"}, true, std::nullopt, ""},
      {{"list", "--", "--truncate"}, DbCommand::List, {"--truncate"}, false, std::nullopt, ""},
      {{"posts"}, DbCommand::Posts, {}, false, std::nullopt, ""},
      {{"posts", "--last", "2"}, DbCommand::Posts, {}, false, 2, ""},
      {{"posts", "--last=12", "other.dat"}, DbCommand::Posts, {"other.dat"}, false, 12, ""},
      {{}, DbCommand::None, {}, false, std::nullopt, "no command given"},
      {{"show"}, DbCommand::None, {}, false, std::nullopt, "unknown command 'show'"},
      {{"posts", "--last"}, DbCommand::Posts, {}, false, std::nullopt,
       "--last needs a number of posts"},
      {{"posts", "--last", "0"}, DbCommand::Posts, {}, false, std::nullopt,
       "--last needs a number of posts from 1 on, not '0'"},
      {{"posts", "--last=+3"}, DbCommand::Posts, {}, false, std::nullopt,
       "--last needs a number of posts from 1 on, not '+3'"},
  };
  for (const LineCase& c : cases) {
    std::string shown;
    for (std::string_view argument : c.arguments) shown += std::string(argument) + " ";
    SCOPED_TRACE(shown);
    const DbInvocation invocation = ReadDbCommandLine(c.arguments);
    EXPECT_EQ(invocation.usage_error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(invocation.command, c.command);
    EXPECT_EQ(invocation.files, c.files);
    EXPECT_EQ(invocation.truncate, c.truncate);
    EXPECT_EQ(invocation.last, c.last);
    EXPECT_FALSE(invocation.help);
    EXPECT_FALSE(invocation.version);
  }
}

TEST(ReadDbCommandLine, HelpAndVersionStandAlone) {
  EXPECT_TRUE(ReadDbCommandLine({"--help"}).help);
  EXPECT_TRUE(ReadDbCommandLine({"-h"}).help);
  EXPECT_TRUE(ReadDbCommandLine({"--version"}).version);
  const DbInvocation help = ReadDbCommandLine({"build", "--help"});
  EXPECT_TRUE(help.help);
  EXPECT_EQ(help.command, DbCommand::Build);
  EXPECT_EQ(help.usage_error, "");
}

TEST(ReadDbCommandLine, ReadsTheSysopsLookingCommands) {
  struct Case {
    std::vector<std::string_view> arguments;
    DbCommand command;
    std::vector<std::string> files;
    std::optional<std::string> database;
    std::string error;
  };
  const Case cases[] = {
      {{"players"}, DbCommand::Players, {}, std::nullopt, ""},
      {{"players", "game/TWDATA.DAT"}, DbCommand::Players, {"game/TWDATA.DAT"}, std::nullopt, ""},
      {{"players", "a", "b"}, DbCommand::Players, {}, std::nullopt, "players: too many files"},
      {{"export", "MSGS.DAT"}, DbCommand::Export, {"MSGS.DAT"}, std::nullopt, ""},
      {{"export", "MSGS.DAT", "msgs.txt"}, DbCommand::Export, {"MSGS.DAT", "msgs.txt"},
       std::nullopt, ""},
      {{"export"}, DbCommand::Export, {}, std::nullopt, "export: a file is missing"},
      {{"export", "a", "b", "c"}, DbCommand::Export, {}, std::nullopt, "export: too many files"},
      {{"check"}, DbCommand::Check, {}, std::nullopt, ""},
      {{"check", "--database", "..\\MSGS\\ALL.DAT", "/bbs/tw"}, DbCommand::Check, {"/bbs/tw"},
       "..\\MSGS\\ALL.DAT", ""},
      {{"check", "--database=msgs.dat"}, DbCommand::Check, {}, "msgs.dat", ""},
      {{"check", "--database="}, DbCommand::Check, {}, "", ""},
      {{"check", "--database"}, DbCommand::Check, {}, std::nullopt,
       "--database needs the name a run takes after I:"},
      {{"check", "a", "b"}, DbCommand::Check, {}, std::nullopt, "check: too many files"},
      {{"list", "--database", "X", "A.DAT"}, DbCommand::List, {}, std::nullopt,
       "unknown option '--database' for list"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (std::string_view argument : c.arguments) shown += std::string(argument) + " ";
    SCOPED_TRACE(shown);
    const DbInvocation invocation = ReadDbCommandLine(c.arguments);
    EXPECT_EQ(invocation.usage_error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(invocation.command, c.command);
    EXPECT_EQ(invocation.files, c.files);
    EXPECT_EQ(invocation.database, c.database);
  }
}

}  // namespace

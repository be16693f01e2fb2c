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
  std::optional<std::string> database = std::nullopt;
};

/// Reads the case's command line and checks all it asks for.
void ExpectReadAsAsked(const LineCase& c) {
  std::string shown;
  for (std::string_view argument : c.arguments) shown += std::string(argument) + " ";
  SCOPED_TRACE(shown);
  const DbInvocation invocation = ReadDbCommandLine(c.arguments);
  EXPECT_EQ(invocation.usage_error, c.error);
  if (!c.error.empty()) return;
  EXPECT_EQ(invocation.command, c.command);
  EXPECT_EQ(invocation.files, c.files);
  EXPECT_EQ(invocation.truncate, c.truncate);
  EXPECT_EQ(invocation.last, c.last);
  EXPECT_EQ(invocation.database, c.database);
  EXPECT_FALSE(invocation.help);
  EXPECT_FALSE(invocation.version);
}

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
  for (const LineCase& c : cases) ExpectReadAsAsked(c);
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
  const LineCase cases[] = {
      {{"players"}, DbCommand::Players, {}, false, std::nullopt, ""},
      {{"players", "game/TWDATA.DAT"}, DbCommand::Players, {"game/TWDATA.DAT"}, false,
       std::nullopt, ""},
      {{"players", "a", "b"}, DbCommand::Players, {}, false, std::nullopt,
       "players: too many files"},
      {{"export", "MSGS.DAT"}, DbCommand::Export, {"MSGS.DAT"}, false, std::nullopt, ""},
      {{"export", "MSGS.DAT", "msgs.txt"}, DbCommand::Export, {"MSGS.DAT", "msgs.txt"}, false,
       std::nullopt, ""},
      {{"export"}, DbCommand::Export, {}, false, std::nullopt, "export: a file is missing"},
      {{"export", "a", "b", "c"}, DbCommand::Export, {}, false, std::nullopt,
       "export: too many files"},
      {{"check"}, DbCommand::Check, {}, false, std::nullopt, ""},
      {{"check", "--database", "..\\MSGS\\ALL.DAT", "/bbs/tw"}, DbCommand::Check, {"/bbs/tw"},
       false, std::nullopt, "", "..\\MSGS\\ALL.DAT"},
      {{"check", "--database=msgs.dat"}, DbCommand::Check, {}, false, std::nullopt, "",
       "msgs.dat"},
      {{"check", "--database="}, DbCommand::Check, {}, false, std::nullopt, "", ""},
      {{"check", "--database"}, DbCommand::Check, {}, false, std::nullopt,
       "--database needs the name a run takes after I:"},
      {{"check", "a", "b"}, DbCommand::Check, {}, false, std::nullopt, "check: too many files"},
      {{"list", "--database", "X", "A.DAT"}, DbCommand::List, {}, false, std::nullopt,
       "unknown option '--database' for list"},
  };
  for (const LineCase& c : cases) ExpectReadAsAsked(c);
}

TEST(ReadDbCommandLine, ReadsLockAndItsSeconds) {
  /// A command line of lock and what it asks for; an empty error for a good one.
  struct Case {
    std::vector<std::string_view> arguments;
    std::vector<std::string> files;
    int seconds;
    std::string error;
  };
  const std::string refused = "--seconds needs a number of seconds from 1 to 600, not ";
  const Case cases[] = {
      {{"lock"}, {}, 10, ""},
      {{"lock", "/bbs/tw"}, {"/bbs/tw"}, 10, ""},
      {{"lock", "--seconds", "1", "game"}, {"game"}, 1, ""},
      {{"lock", "--seconds=600"}, {}, 600, ""},
      {{"lock", "--seconds", "601"}, {}, 0, refused + "'601'"},
      {{"lock", "--seconds=0"}, {}, 0, refused + "'0'"},
      {{"lock", "--seconds", "-5"}, {}, 0, refused + "'-5'"},
      {{"lock", "--seconds", "1.5"}, {}, 0, refused + "'1.5'"},
      {{"lock", "--seconds", "99999999999999999999999"}, {}, 0,
       refused + "'99999999999999999999999'"},
      {{"lock", "--seconds"}, {}, 0, "--seconds needs a number of seconds"},
      {{"lock", "a", "b"}, {}, 0, "lock: too many files"},
      {{"check", "--seconds", "5"}, {}, 0, "unknown option '--seconds' for check"},
      {{"lock", "--database", "X"}, {}, 0, "unknown option '--database' for lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.size() > 1 ? std::string(c.arguments[1]) : "lock");
    const DbInvocation invocation = ReadDbCommandLine(c.arguments);
    EXPECT_EQ(invocation.usage_error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(invocation.command, DbCommand::Lock);
    EXPECT_EQ(invocation.files, c.files);
    EXPECT_EQ(invocation.seconds, c.seconds);
  }
  EXPECT_NE(HelpText(DbCommand::Lock).find("--seconds N"), std::string::npos);
  EXPECT_NE(HelpText(DbCommand::None).find("lock [--seconds N] [DIRECTORY]"), std::string::npos);
}

}  // namespace

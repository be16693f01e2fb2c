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

TEST(ReadDbCommandLine, ReadsTheOptionsOfNextPostAndTheCodePage) {
  const DbInvocation next =
      ReadDbCommandLine({"next", "--at", "2027-01-31T03:17:05.50", "--day", "--every=30", "F:-4",
                         "I:MSGS.DAT"});
  EXPECT_EQ(next.usage_error, "");
  EXPECT_EQ(next.command, DbCommand::Next);
  EXPECT_EQ(next.files, (std::vector<std::string>{"F:-4", "I:MSGS.DAT"}));
  ASSERT_TRUE(next.at);
  EXPECT_EQ(next.at->time.hour, 3);
  EXPECT_EQ(next.at->time.minute, 17);
  EXPECT_EQ(next.at->time.second, 5);
  EXPECT_EQ(next.at->time.hundredths, 50);
  ASSERT_TRUE(next.at->date);
  EXPECT_EQ(next.at->date->year, 2027);
  EXPECT_EQ(next.at->date->month, 1);
  EXPECT_EQ(next.at->date->day, 31);
  EXPECT_TRUE(next.day);
  EXPECT_EQ(next.every, 30);

  const DbInvocation post =
      ReadDbCommandLine({"post", "--to", "2", "--from=0", "Tournament", "on", "Friday"});
  EXPECT_EQ(post.usage_error, "");
  EXPECT_EQ(post.to, 2);
  EXPECT_EQ(post.from, 0);
  EXPECT_EQ(post.files.size(), 3U);
  EXPECT_FALSE(post.to_all);
  const DbInvocation all = ReadDbCommandLine({"post", "--to=all", "--from", "2", "Hi"});
  EXPECT_EQ(all.usage_error, "");
  EXPECT_TRUE(all.to_all);
  EXPECT_FALSE(all.to);
  const DbInvocation chosen =
      ReadDbCommandLine({"post", "--to", "5", "--from", "3", "--message", "7", "I:MSGS.DAT"});
  EXPECT_EQ(chosen.usage_error, "");
  EXPECT_EQ(chosen.message, 7U);

  EXPECT_EQ(ReadDbCommandLine({"build", "--code-page", "437", "a.txt", "A.DAT"}).code_page,
            CodePage::Cp437);
  EXPECT_EQ(ReadDbCommandLine({"export", "--code-page=utf-8", "A.DAT"}).code_page,
            CodePage::Utf8);
  EXPECT_EQ(ReadDbCommandLine({"check", "--sender", "F:7"}).sender, "7");
  EXPECT_EQ(ReadDbCommandLine({"check", "--sender", "-4"}).sender, "-4");
  EXPECT_TRUE(ReadDbCommandLine({"check", "--shared", "/bbs/tw"}).shared);
  EXPECT_FALSE(ReadDbCommandLine({"check", "/bbs/tw"}).shared);
  EXPECT_NE(ReadDbCommandLine({"posts", "--shared"}).usage_error, "");
  EXPECT_EQ(ReadDbCommandLine({"log"}).usage_error, "");
  EXPECT_EQ(ReadDbCommandLine({"log", "/bbs/tw"}).files.size(), 1U);
  const DbInvocation logged = ReadDbCommandLine({"log", "--to", "oskiver.log", "/bbs/tw"});
  EXPECT_EQ(logged.usage_error, "");
  EXPECT_EQ(logged.log_file, "oskiver.log");
  EXPECT_EQ(logged.files, (std::vector<std::string>{"/bbs/tw"}));
  EXPECT_EQ(ReadDbCommandLine({"log", "--to=a b.log"}).log_file, "a b.log");
  EXPECT_FALSE(ReadDbCommandLine({"log"}).log_file);

  // What each refuses.
  const std::pair<std::vector<std::string_view>, std::string> refused[] = {
      {{"next", "--at", "12.00", "F:1", "I:A"},
       "--at needs a time of day HH:MM:SS.hh (a date YYYY-MM-DD before it if wanted), not "
       "'12.00'"},
      {{"next", "--at", "24:00", "F:1", "I:A"},
       "--at '24:00': no such time of day: the hours are 00 to 23"},
      {{"next", "--at", "2026-02-30", "12:00", "F:1", "I:A"},
       "--at '2026-02-30 12:00': no such date: February 2026 has 28 days"},
      // A date alone takes no next word that is no time.
      {{"next", "--at", "2026-03-07", "F:1", "I:A"},
       "--at needs a time of day HH:MM:SS.hh (a date YYYY-MM-DD before it if wanted), not "
       "'2026-03-07'"},
      {{"next", "--at", "2026-03-07", "12:17:5", "F:1", "I:A"},
       "--at needs a time of day HH:MM:SS.hh (a date YYYY-MM-DD before it if wanted), not "
       "'2026-03-07'"},
      {{"next", "--every", "30", "F:1", "I:A"}, "next: --every goes with --day"},
      {{"next", "--day", "--every", "1441", "F:1", "I:A"},
       "--every needs a number of minutes from 1 to 1440, not '1441'"},
      {{"next"}, "next: a file is missing"},
      {{"post", "--to", "2", "Hello"}, "post: --to and --from are needed"},
      {{"post", "--to", "-2", "--from", "3", "Hello"},
       "--to needs a player number or all, not '-2'"},
      {{"post", "--to", "All", "--from", "3", "Hello"},
       "--to needs a player number or all, not 'All'"},
      {{"post", "--to", "2", "--from", "32768", "Hello"},
       "--from needs a player number, not '32768'"},
      {{"post", "--to", "2", "--from", "3", "--message", "0", "I:A"},
       "--message needs a message number from 1 on, not '0'"},
      {{"post", "--to", "2", "--from", "3"}, "post: no text given"},
      {{"post", "--to", "all", "--from", "3", "--message", "4"},
       "post: --message needs the database as a run is given it, I:DATABASE"},
      {{"build", "--code-page", "850", "a", "b"}, "--code-page needs 437 or utf-8, not '850'"},
      {{"list", "--code-page", "437", "A.DAT"}, "unknown option '--code-page' for list"},
      {{"check", "--sender", "F:"}, "--sender needs the number a run takes after F:"},
      {{"log", "--to"}, "--to needs the name of the file to append to"},
      {{"log", "--to="}, "--to needs the name of the file to append to"},
      {{"log", "--from", "3"}, "unknown option '--from' for log"},
  };
  for (const auto& [arguments, error] : refused) {
    SCOPED_TRACE(error);
    EXPECT_EQ(ReadDbCommandLine(arguments).usage_error, error);
  }
}

TEST(ReadDbCommandLine, TakesNextsMomentAsOneWordOrTwo) {
  const std::vector<std::vector<std::string_view>> lines = {
      {"next", "--at", "2026-03-07 12:17", "F:-4", "I:MSGS.DAT"},
      {"next", "--at", "2026-03-07", "12:17", "F:-4", "I:MSGS.DAT"},
      {"next", "--at=2026-03-07", "12:17", "F:-4", "I:MSGS.DAT"},
      {"next", "F:-4", "--at", "2026-03-07", "12:17", "I:MSGS.DAT"},
  };
  for (const auto& line : lines) {
    const DbInvocation next = ReadDbCommandLine(line);
    EXPECT_EQ(next.usage_error, "");
    ASSERT_TRUE(next.at && next.at->date);
    EXPECT_EQ(next.at->date->day, 7);
    EXPECT_EQ(next.at->time.hour, 12);
    EXPECT_EQ(next.at->time.minute, 17);
    EXPECT_EQ(next.files, (std::vector<std::string>{"F:-4", "I:MSGS.DAT"}));
  }
  // A time alone takes no second word: 12:18 is one of the run's words.
  const DbInvocation alone = ReadDbCommandLine({"next", "--at", "12:17", "12:18", "I:A"});
  EXPECT_EQ(alone.usage_error, "");
  EXPECT_EQ(alone.files, (std::vector<std::string>{"12:18", "I:A"}));
}

TEST(ClockSettingRefusal, NamesAnImpossibleDateOrTime) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2026-03-07 12:17", ""},
      {"2024-02-29 23:59:59.99", ""},
      {"2026-02-30 12:00", "--at '2026-02-30 12:00': no such date: February 2026 has 28 days"},
      {"2026-04-31 12:00", "--at '2026-04-31 12:00': no such date: April 2026 has 30 days"},
      {"2026-00-10 12:00", "--at '2026-00-10 12:00': no such date: the months are 01 to 12"},
      {"2026-13-10 12:00", "--at '2026-13-10 12:00': no such date: the months are 01 to 12"},
      {"1979-12-31 12:00", "--at '1979-12-31 12:00': a PC's clock keeps the years 1980 to 2099"},
      {"12:60", "--at '12:60': no such time of day: the minutes are 00 to 59"},
      {"12:17:60", "--at '12:17:60': no such time of day: the seconds are 00 to 59"},
      {"2026-02-30 25:00", "--at '2026-02-30 25:00': no such date: February 2026 has 28 days"},
      {"noon", "--at needs a time of day HH:MM:SS.hh (a date YYYY-MM-DD before it if wanted), "
               "not 'noon'"},
  };
  for (const auto& [text, words] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ClockSettingRefusal(text), words);
    EXPECT_EQ(ReadClockSetting(text).has_value(), words.empty());
  }
}

TEST(ReadClockSetting, TakesTheFormsOfATimeAndADate) {
  const std::pair<std::string_view, bool> cases[] = {
      {"00:00", true},          {"23:59:59.99", true},     {"03:17:05", true},
      {"2024-02-29 12:00", true}, {"2023-02-29 12:00", false}, {"1979-12-31T00:00", false},
      {"3:17", false},          {"03:17:5", false},        {"03:17:05.5", false},
      {"03:60", false},         {"03:17:05.500", false},   {"", false},
      {"2027-01-31", false},    {"2027-01-31X03:00", false},
  };
  for (const auto& [text, good] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ReadClockSetting(text).has_value(), good);
  }
  EXPECT_FALSE(ReadClockSetting("23:59:59.99")->date);
}

}  // namespace

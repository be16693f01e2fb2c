#include "db/run_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/failure_report.h"

namespace {

const std::string kBannerLines =
    "Oskiver v1.00 - A Oskiver Generator For TradeWars 2002 1.03\r\n"
    "Plenwick Support BBS:  (555) 555-0102\r\n"
    "If you find this program useful, please make a donation to the author\r\n"
    "\r\n"
    "Opening Twdata.dat for # of players in game.....\r\n";

/// The output of a run as far as its post: command line, banner, picks.
std::string UpToThePicks(const std::string& database = "MSGS.DAT") {
  return "-4\r\n" + database + "\r\n" + kBannerLines +
         "Number of Messages defined in this database is  25 \r\n"
         "Opening " + database + " for Oskiver # 7 \r\n";
}

const std::string kPosted = UpToThePicks() +
                            "Opening Twsmf.dat to stick in Message...\r\n"
                            "Sending Message To   :  4 \r\n"
                            "Sending Message From :  6 \r\n"
                            "\r\n"
                            "Done!\r\n";

std::string WithLineFeeds(std::string text) {
  std::string plain;
  for (const char c : text) {
    if (c != '\r') plain += c;
  }
  return plain;
}

RunOutcome Outcome(const std::string& output) {
  RunOutputReader reader;
  ReadRunOutput(reader, output);
  return EndOfRunOutput(reader);
}

/// What a case expects of the outcome.
struct Expected {
  RunEnd end;
  int exit_code;
  std::optional<std::string> database;
  std::optional<std::int16_t> message;
  std::optional<std::int16_t> recipient;
  std::optional<std::int16_t> sender;
};

struct Case {
  const char* what;
  std::string output;
  Expected expected;
};

TEST(RunOutput, TellsHowTheRunEndedAndWhatItPosted) {
  const RunError disk_full{61, 0x2C1A, 0x0031};
  const std::string report = FailureReport(disk_full);
  const std::vector<Case> cases = {
      {"a post", kPosted, {RunEnd::Posted, 0, "MSGS.DAT", 7, 4, 6}},
      {"a post with LF line ends", WithLineFeeds(kPosted), {RunEnd::Posted, 0, "MSGS.DAT", 7, 4, 6}},
      {"a NO87 line first", "EMULATED\r\n" + kPosted, {RunEnd::Posted, 0, "MSGS.DAT", 7, 4, 6}},
      {"a database in a directory, the sender F:3",
       "3\r\nGAME\\MSGS.DAT\r\n" + kBannerLines +
           "Number of Messages defined in this database is  2 \r\n"
           "Opening GAME\\MSGS.DAT for Oskiver # 2 \r\nOpening Twsmf.dat to stick in "
           "Message...\r\nSending Message To   :  5 \r\nSending Message From :  3 \r\n\r\n"
           "Done!\r\n",
       {RunEnd::Posted, 0, "GAME\\MSGS.DAT", 2, 5, 3}},
      {"the number put on a line of its own by the fit rule",
       UpToThePicks().substr(0, UpToThePicks().size() - 5) + "\r\n 12 \r\n" +
           "Sending Message To   : \r\n 4 \r\nSending Message From :  -3 \r\n\r\nDone!\r\n",
       {RunEnd::Posted, 0, "MSGS.DAT", 12, 4, -3}},
      {"the last line without its line end", kPosted.substr(0, kPosted.size() - 2),
       {RunEnd::Posted, 0, "MSGS.DAT", 7, 4, 6}},
      {"a failure after the picks", UpToThePicks() + "Opening Twsmf.dat to stick in Message...\r\n" +
                                        report,
       {RunEnd::Failed, 61, "MSGS.DAT", 7, std::nullopt, std::nullopt}},
      {"a failure before any line", report, {RunEnd::Failed, 61, std::nullopt, {}, {}, {}}},
      {"a failure in LF lines", WithLineFeeds(UpToThePicks() + report),
       {RunEnd::Failed, 61, "MSGS.DAT", 7, {}, {}}},
      {"a report's message no run gives",
       UpToThePicks() + "\r\nSomething else in module OSKV     at address 0000:0001\r\n",
       {RunEnd::Failed, 1, "MSGS.DAT", 7, {}, {}}},
      {"an address that is no address", UpToThePicks() + "\r\nDisk full in module OSKV     at "
                                                          "address 2c1a:0031\r\n",
       {RunEnd::Untold, 1, "MSGS.DAT", 7, {}, {}}},
      {"the invalid command line", "-4\r\nInvalid Command Line! Please read the Instructions!!\r\n",
       {RunEnd::Refused, 2, {}, {}, {}, {}}},
      {"the invalid command line after a NO87 line",
       "EMULATED\r\n-4\r\nInvalid Command Line! Please read the Instructions!!\r\n",
       {RunEnd::Refused, 2, {}, {}, {}, {}}},
      {"cut off after the picks", UpToThePicks(), {RunEnd::Untold, 1, "MSGS.DAT", 7, {}, {}}},
      {"cut off inside the last line", kPosted.substr(0, kPosted.size() - 4),
       {RunEnd::Untold, 1, "MSGS.DAT", 7, 4, 6}},
      {"cut off after the command line", "-4\r\nMSGS.DAT\r\n", {RunEnd::Untold, 1, {}, {}, {}, {}}},
      {"a NO87 line that reads Done!", "Done!\r\n", {RunEnd::Untold, 1, {}, {}, {}, {}}},
      {"nothing at all", "", {RunEnd::Untold, 1, {}, {}, {}, {}}},
      {"two runs: the last tells", kPosted + "-4\r\nOTHER.DAT\r\n" + kBannerLines + report,
       {RunEnd::Failed, 61, "OTHER.DAT", {}, {}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunOutcome outcome = Outcome(c.output);
    EXPECT_EQ(outcome.end, c.expected.end);
    EXPECT_EQ(ExitCodeOf(outcome), c.expected.exit_code);
    EXPECT_EQ(outcome.database, c.expected.database);
    EXPECT_EQ(outcome.message, c.expected.message);
    EXPECT_EQ(outcome.recipient, c.expected.recipient);
    EXPECT_EQ(outcome.sender, c.expected.sender);
    EXPECT_EQ(outcome.empty, c.output.empty());
    if (c.expected.end == RunEnd::Failed && c.expected.exit_code == 61) {
      EXPECT_EQ(outcome.report, report.substr(2, report.size() - 4));
    }
  }
}

TEST(RunOutput, EveryFailureOfARunCarriesItsNumber) {
  const std::vector<Failure> failures = {
      Failure::FileNotFound,   Failure::IllegalFunctionCall, Failure::Overflow,
      Failure::InsufficientMemory, Failure::TypeMismatch,    Failure::DeviceTimeout,
      Failure::DeviceFault,    Failure::OutOfPaper,          Failure::BadFileNameOrNumber,
      Failure::BadFileMode,    Failure::DeviceIoError,       Failure::DiskFull,
      Failure::BadRecordNumber, Failure::BadFileName,        Failure::TooManyFiles,
      Failure::DeviceUnavailable, Failure::PermissionDenied, Failure::DiskNotReady,
      Failure::DiskMediaError, Failure::PathFileAccessError, Failure::PathNotFound,
      Failure::DiskReadError,  Failure::Unprintable};
  for (const Failure failure : failures) {
    const int number = NumberOf(failure);
    SCOPED_TRACE(number);
    const RunOutcome outcome = Outcome(UpToThePicks() + FailureReport(FailureAt(failure)));
    EXPECT_EQ(outcome.end, RunEnd::Failed);
    EXPECT_EQ(outcome.failure, number);
    EXPECT_EQ(ExitCodeOf(outcome), number);
  }
  // A number without a text of its own reports that of 255, as a run does.
  EXPECT_EQ(Outcome(FailureReport(RunError{3, 0, 0})).failure, 255);
}

TEST(RunOutput, ReadPieceByPieceTellsTheSameAsWhole) {
  const std::string output = "EMULATED\r\n" + kPosted;
  RunOutputReader reader;
  for (const char c : output) ReadRunOutput(reader, std::string_view(&c, 1));
  const RunOutcome outcome = EndOfRunOutput(reader);
  EXPECT_EQ(outcome.end, RunEnd::Posted);
  EXPECT_EQ(outcome.database, "MSGS.DAT");
  EXPECT_EQ(outcome.message, 7);
  EXPECT_EQ(outcome.sender, 6);
}

TEST(RunOutput, ALineTooLongToKeepMatchesNothing) {
  // A database name with a hundred thousand blanks behind it, as a long
  // command line gives, is kept; one past the bound is not.
  const std::string kept = "MSGS.DAT" + std::string(100000, ' ');
  EXPECT_EQ(Outcome(UpToThePicks(kept) + kPosted.substr(UpToThePicks().size())).database, kept);
  const std::string longer(kLongestKeptLine + 1, 'X');
  const RunOutcome outcome = Outcome(UpToThePicks(longer) + kPosted.substr(UpToThePicks().size()));
  EXPECT_EQ(outcome.end, RunEnd::Posted);
  EXPECT_EQ(outcome.database, std::nullopt);
  EXPECT_EQ(outcome.message, std::nullopt);  // its line is as long
  EXPECT_EQ(outcome.recipient, 4);
  EXPECT_EQ(Outcome(std::string(kLongestKeptLine + 10, 'D')).end, RunEnd::Untold);
}

TEST(LogLine, TellsThePostWithNamesAndText) {
  RunOutcome posted = Outcome(kPosted);
  PlayerList players;
  players.count = 7;
  players.names = {"Ajax", "Bell", "Zyrk", "Eve", "Hal\x1B"};  // players 2 to 6
  PostLookup lookup;
  lookup.players = &players;
  lookup.text = std::string("I left a few mines in sector 9. Steer clear.") +
                std::string(116, ' ');
  const std::string stamp = LogTimestamp(Date{2026, 12, 26}, TimeOfDay{3, 7, 4, 99});
  EXPECT_EQ(stamp, "2026-12-26 03:07:04");
  EXPECT_EQ(LogLine(stamp, posted, lookup),
            "2026-12-26 03:07:04 posted message 7 to 4 (Zyrk) from 6 (Hal\u2190): "
            "I left a few mines in sector 9. Steer clear.");

  posted.sender = 1;
  lookup.text = std::string("\x01 caf\x82") + std::string(154, '\0');
  EXPECT_EQ(LogLine(stamp, posted, lookup),
            "2026-12-26 03:07:04 posted message 7 to 4 (Zyrk) from 1 (no name in twdata.dat): "
            "\u263A caf\u00E9");
  lookup.text = std::string(160, ' ');
  EXPECT_EQ(LogLine(stamp, posted, lookup),
            "2026-12-26 03:07:04 posted message 7 to 4 (Zyrk) from 1 (no name in twdata.dat): "
            "a blank message");

  PostLookup unknown;
  unknown.no_names = "no twdata.dat in the current directory (in any letter case)";
  unknown.no_text = "no MSGS.DAT in the game directory (in any letter case)";
  EXPECT_EQ(LogLine(stamp, posted, unknown),
            "2026-12-26 03:07:04 posted message 7 to 4 from 1 (no names: no twdata.dat in the "
            "current directory (in any letter case)); text unknown: no MSGS.DAT in the game "
            "directory (in any letter case)");

  posted.recipient.reset();
  EXPECT_EQ(LogLine(stamp, posted, lookup),
            "2026-12-26 03:07:04 posted, but its output does not show which message it posted "
            "to whom");
}

TEST(FailedFile, TheFileOfTheStepTheRunFailedIn) {
  const auto report = [](int number) { return FailureReport(RunError{number, 0x0F66, 0x002A}); };
  const std::string players = "-4\r\nMSGS.DAT\r\n" + kBannerLines;
  const std::string posts = UpToThePicks() + "Opening Twsmf.dat to stick in Message...\r\n";
  const struct {
    std::string output;
    std::optional<std::string> file;
  } cases[] = {
      // Before the players: no file yet.
      {"-4\r\nMSGS.DAT\r\n" + report(8), std::nullopt},
      // The players and the database's count: not one whole message is the
      // database's; a refusal the output cannot place names both.
      {players + report(100), "MSGS.DAT"},
      {players + report(70), "twdata.dat or MSGS.DAT"},
      // The sender is no file, at either reading.
      {players + report(6), std::nullopt},
      {posts + report(13), std::nullopt},
      // The message read, then twsmf.dat opened.
      {UpToThePicks() + report(57), "MSGS.DAT"},
      {UpToThePicks() + report(75), "twsmf.dat"},
      {UpToThePicks() + report(70), "twsmf.dat"},
      {posts + report(61), "twsmf.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const RunOutcome outcome = Outcome(c.output);
    ASSERT_EQ(outcome.end, RunEnd::Failed);
    EXPECT_EQ(FailedFile(outcome), c.file);
  }
}

TEST(LogLine, TellsAFailureARefusalAndAnOutputThatTellsNeither) {
  const std::string stamp = "2026-12-26 03:17:43";
  const std::string report = FailureReport(RunError{61, 0x2C1A, 0x0031});
  EXPECT_EQ(LogLine(stamp, Outcome(UpToThePicks() + report), {}),
            "2026-12-26 03:17:43 failed with 61 \"Disk full\" on twsmf.dat: Disk full in module "
            "OSKV     at address 2C1A:0031");
  EXPECT_EQ(LogLine(stamp, Outcome("\r\nNo luck\x1B in module OSKV     at address 0000:0001\r\n"),
                    {}),
            "2026-12-26 03:17:43 failed with a report that no run of this oskiver gives: "
            "No luck? in module OSKV     at address 0000:0001");
  EXPECT_EQ(LogLine(stamp, Outcome("-4\r\nInvalid Command Line! Please read the Instructions!!\r\n"),
                    {}),
            "2026-12-26 03:17:43 refused its command line, which names no database after I:");
  EXPECT_EQ(LogLine(stamp, Outcome(UpToThePicks()), {}),
            "2026-12-26 03:17:43 ended without a post or a failure report (a run stopped before "
            "its end?)");
  EXPECT_EQ(LogLine(stamp, Outcome(""), {}),
            "2026-12-26 03:17:43 ended without any output (a run that did not start, or was "
            "stopped at once?)");
}

}  // namespace

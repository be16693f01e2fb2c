#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

/// The commands of oskiver-db.
enum class DbCommand { None, Build, List, Posts, Players, Export, Check, Lock, Log, Next, Post };

/// How long lock holds twsmf.dat's lock without --seconds, and at most.
inline constexpr int kLockSecondsDefault = 10;
inline constexpr int kLockSecondsMost = 600;

/// How many minutes apart next --day lists the runs without --every, and at
/// most (a day).
inline constexpr int kEveryMinutesDefault = 60;
inline constexpr int kEveryMinutesMost = 1440;

/// The character set of a text that build reads and export writes.
enum class CodePage {
  Utf8,   ///< UTF-8, each character a code page 437 glyph
  Cp437,  ///< the codes as they are, as a DOS board kept its texts
};

/// A moment given on the command line (next --at): the time of day that
/// the picks depend on and, when given, the date a post would store.
struct ClockSetting {
  TimeOfDay time;
  std::optional<Date> date;
};

/// What a command line of oskiver-db asks for, or why it is not one.
struct DbInvocation {
  DbCommand command = DbCommand::None;
  bool help = false;
  bool version = false;
  bool truncate = false;                 ///< build: cut long lines
  std::optional<std::size_t> last;       ///< posts: only the last N
  std::optional<std::string> database;   ///< check: the database as named after "I:"
  int seconds = kLockSecondsDefault;     ///< lock: how long the lock is held
  CodePage code_page = CodePage::Utf8;   ///< build, export: the text's character set
  std::optional<std::string> sender;     ///< check: the sender as a run takes it after F:
  bool shared = false;                   ///< check: runs on several machines post here
  std::optional<ClockSetting> at;        ///< next: the moment instead of the clock now
  bool day = false;                      ///< next: the picks of a day's schedule
  int every = kEveryMinutesDefault;      ///< next --day: the minutes between runs
  std::optional<int> to;                 ///< post: the recipient's player number
  bool to_all = false;                   ///< post --to all: every player listed
  std::optional<int> from;               ///< post: the sender's player number
  std::optional<std::size_t> message;    ///< post: the database message posted
  std::optional<std::string> log_file;   ///< log: the file the run's output is appended to
  bool json = false;                     ///< posts, players, next, log: JSON, not text
  std::vector<std::string> files;        ///< the command's file arguments
  std::string usage_error;               ///< empty when the line is good
};

/// Reads the arguments after the program's name: a command, then its
/// options and files in any order ("--" ends the options); --help and
/// --version also stand alone.  A line that asks for help or the version is
/// good whatever files it names.
DbInvocation ReadDbCommandLine(const std::vector<std::string_view>& arguments);

/// Reads a moment as next --at takes it: "HH:MM", "HH:MM:SS" or
/// "HH:MM:SS.hh", optionally after a date "YYYY-MM-DD" and a "T" or a blank.
std::optional<ClockSetting> ReadClockSetting(std::string_view text);

/// Why `text` is no moment next --at takes, in the words of a usage error:
/// no such date (with the days of its month), no such time of day, a year a
/// PC's clock does not keep, or not the form; empty for a moment.
std::string ClockSettingRefusal(std::string_view text);

/// Whether `text` has the form of a date alone, YYYY-MM-DD, and of a time
/// alone, HH:MM[:SS[.hh]] (digits where digits go, whatever their values).
bool IsDateWord(std::string_view text);
bool IsTimeWord(std::string_view text);

/// An argument as the words of a refusal show it: in single quotes.
std::string QuotedArgument(std::string_view text);

/// The name of a command as typed.
std::string_view NameOf(DbCommand command);

/// The help text of a command, or of the program for DbCommand::None.
std::string HelpText(DbCommand command);

/// The one-line usage of a command, or of the program for DbCommand::None.
std::string UsageLine(DbCommand command);

#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The commands of oskiver-db.
enum class DbCommand { None, Build, List, Posts, Players, Export, Check, Lock };

/// How long lock holds twsmf.dat's lock without --seconds, and at most.
inline constexpr int kLockSecondsDefault = 10;
inline constexpr int kLockSecondsMost = 600;

/// What a command line of oskiver-db asks for, or why it is not one.
struct DbInvocation {
  DbCommand command = DbCommand::None;
  bool help = false;
  bool version = false;
  bool truncate = false;                 ///< build: cut long lines
  std::optional<std::size_t> last;       ///< posts: only the last N
  std::optional<std::string> database;   ///< check: the database as named after "I:"
  int seconds = kLockSecondsDefault;     ///< lock: how long the lock is held
  std::vector<std::string> files;        ///< the command's file arguments
  std::string usage_error;               ///< empty when the line is good
};

/// Reads the arguments after the program's name: a command, then its
/// options and files in any order ("--" ends the options); --help and
/// --version also stand alone.  A line that asks for help or the version is
/// good whatever files it names.
DbInvocation ReadDbCommandLine(const std::vector<std::string_view>& arguments);

/// The name of a command as typed.
std::string_view NameOf(DbCommand command);

/// The help text of a command, or of the program for DbCommand::None.
std::string HelpText(DbCommand command);

/// The one-line usage of a command, or of the program for DbCommand::None.
std::string UsageLine(DbCommand command);

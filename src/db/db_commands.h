#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/db_command_line.h"

// The one table of oskiver-db's commands: the command line is read, the
// usage and the help are written, the command is run and the bash
// completion's word lists are checked from it.

/// What an option of the command line takes after it ("=" or the next
/// argument), as far as the reading and the completion care.
enum class OptionValue {
  None,      ///< nothing: the option alone
  Word,       ///< a number, nothing that a completion can offer
  Moment,     ///< a time of day, a date before it in the same word or the one before
  Player,     ///< a player's number, as oskiver-db players lists them
  Recipient,  ///< a player's number, or all
  Sender,     ///< the sender as a run takes it after F: (F:7 or 7)
  CodePage,   ///< a code page: 437 (or utf-8)
  File,       ///< a file's name
};

/// What an option sets, from its value (empty for an option that takes
/// none); gives the words of a value it refuses, or nothing.
using OptionTaker = std::optional<std::string> (*)(DbInvocation& invocation,
                                                   std::string_view value);

/// An option of the command line: its name, what it takes and the words when
/// that is missing, and what it sets.
struct DbOption {
  std::string_view name;
  OptionValue value;
  std::string_view value_missing;
  OptionTaker take;
};

/// What a command's arguments other than its options are.
enum class Operands {
  Files,      ///< files
  Directory,  ///< a game directory
  RunWords,   ///< a run's words: F:SENDER, then I:DATABASE
  Words,      ///< a text (or I:DATABASE)
};

/// A command of oskiver-db, all that is said of it in one place.
struct DbCommandEntry {
  DbCommand command;
  std::string_view name;
  /// What became of the command's files when it stops for a reason no step
  /// foresaw (out of memory), after "oskiver-db: ...: ".
  std::string_view stopped;
  std::span<const DbOption> options;  ///< its own, besides --help and --version
  Operands operands;
  std::size_t least_files;
  std::size_t most_files;
  /// What the command asks of its options beyond each one's own value (the
  /// words of a line it refuses, or nothing); nullptr for nothing more.
  std::optional<std::string> (*check)(const DbInvocation& invocation);
  /// The usage: "usage: oskiver-db " and the command's form, a line or
  /// several, each ending in a line end.
  std::string_view usage;
  /// Its line in the program's help: the command's form, and what it does
  /// (the lines of that after the first after a line end).
  std::string_view synopsis;
  std::string_view summary;
  /// Its help after the usage.
  std::string_view help;
  /// Runs the command; gives the exit code.
  int (*run)(const DbInvocation& invocation);
};

/// The commands in the order the usage and the help name them.
std::span<const DbCommandEntry> DbCommands();

/// The command named `name` as typed; nullptr for none.
const DbCommandEntry* FindDbCommand(std::string_view name);

/// The command's entry; nullptr for DbCommand::None.
const DbCommandEntry* EntryOf(DbCommand command);

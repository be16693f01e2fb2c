#include "db/db_command_line.h"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

namespace {

std::optional<DbCommand> CommandNamed(std::string_view name) {
  if (name == "build") return DbCommand::Build;
  if (name == "list") return DbCommand::List;
  if (name == "posts") return DbCommand::Posts;
  if (name == "players") return DbCommand::Players;
  if (name == "export") return DbCommand::Export;
  if (name == "check") return DbCommand::Check;
  if (name == "lock") return DbCommand::Lock;
  return std::nullopt;
}

/// A count of 1 or more in decimal digits only.
std::optional<std::size_t> CountOf(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty() ||
      text.front() == '+' || value == 0) {
    return std::nullopt;
  }
  return value;
}

std::string Quoted(std::string_view text) {
  // Built piece by piece: GCC 12 takes a quote prepended to a temporary for an
  // overlapping copy and, with warnings as errors, refuses it.
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

}  // namespace

std::string_view NameOf(DbCommand command) {
  switch (command) {
    case DbCommand::Build: return "build";
    case DbCommand::List: return "list";
    case DbCommand::Posts: return "posts";
    case DbCommand::Players: return "players";
    case DbCommand::Export: return "export";
    case DbCommand::Check: return "check";
    case DbCommand::Lock: return "lock";
    case DbCommand::None: break;
  }
  return "";
}

namespace {

/// What an option of the command line sets, from its value (empty for an
/// option that takes none); gives the words of a value it refuses, or
/// nothing.
using OptionTaker = std::optional<std::string> (*)(DbInvocation& invocation,
                                                   std::string_view value);

/// An option of the command line: its name, the command it belongs to
/// (every command's, without one), whether it takes a value (after "=" or as
/// the next argument) and the words when that is missing, and what it sets.
struct Option {
  std::string_view name;
  std::optional<DbCommand> command;
  bool takes_value;
  std::string_view value_missing;
  OptionTaker take;
};

std::optional<std::string> TakeHelp(DbInvocation& invocation, std::string_view) {
  invocation.help = true;
  return std::nullopt;
}

std::optional<std::string> TakeVersion(DbInvocation& invocation, std::string_view) {
  invocation.version = true;
  return std::nullopt;
}

std::optional<std::string> TakeTruncate(DbInvocation& invocation, std::string_view) {
  invocation.truncate = true;
  return std::nullopt;
}

std::optional<std::string> TakeLast(DbInvocation& invocation, std::string_view value) {
  invocation.last = CountOf(value);
  if (invocation.last) return std::nullopt;
  return "--last needs a number of posts from 1 on, not " + Quoted(value);
}

std::optional<std::string> TakeDatabase(DbInvocation& invocation, std::string_view value) {
  invocation.database = std::string(value);
  return std::nullopt;
}

std::optional<std::string> TakeSeconds(DbInvocation& invocation, std::string_view value) {
  const std::optional<std::size_t> seconds = CountOf(value);
  if (seconds && *seconds <= static_cast<std::size_t>(kLockSecondsMost)) {
    invocation.seconds = static_cast<int>(*seconds);
    return std::nullopt;
  }
  return "--seconds needs a number of seconds from 1 to " + std::to_string(kLockSecondsMost) +
         ", not " + Quoted(value);
}

constexpr Option kOptions[] = {
    {"--help", std::nullopt, false, "", TakeHelp},
    {"-h", std::nullopt, false, "", TakeHelp},
    {"--version", std::nullopt, false, "", TakeVersion},
    {"--truncate", DbCommand::Build, false, "", TakeTruncate},
    {"--last", DbCommand::Posts, true, "--last needs a number of posts", TakeLast},
    {"--database", DbCommand::Check, true, "--database needs the name a run takes after I:",
     TakeDatabase},
    {"--seconds", DbCommand::Lock, true, "--seconds needs a number of seconds", TakeSeconds},
};

/// Reads the option at `next` (and its value, when that is the next
/// argument, moving `next` past it) into the invocation; false, with the
/// usage error set, for an option the command has not or a value refused.
bool TakeOption(const std::vector<std::string_view>& arguments, std::size_t& next,
                DbInvocation& invocation) {
  const std::string_view argument = arguments[next];
  for (const Option& option : kOptions) {
    if (option.command && option.command != invocation.command) continue;
    std::string_view value;
    if (argument == option.name) {
      if (option.takes_value) {
        if (next + 1 == arguments.size()) {
          invocation.usage_error = std::string(option.value_missing);
          return false;
        }
        value = arguments[++next];
      }
    } else if (option.takes_value && argument.starts_with(option.name) &&
               argument.substr(option.name.size()).starts_with('=')) {
      value = argument.substr(option.name.size() + 1);
    } else {
      continue;
    }
    if (std::optional<std::string> refused = option.take(invocation, value)) {
      invocation.usage_error = std::move(*refused);
      return false;
    }
    return true;
  }
  invocation.usage_error =
      "unknown option " + Quoted(argument) + " for " + std::string(NameOf(invocation.command));
  return false;
}

/// How many files a command takes.
struct FileCount {
  std::size_t least;
  std::size_t most;
};

FileCount FileCountOf(DbCommand command) {
  switch (command) {
    case DbCommand::Build: return {2, 2};
    case DbCommand::List: return {1, 1};
    case DbCommand::Export: return {1, 2};
    case DbCommand::Posts:
    case DbCommand::Players:
    case DbCommand::Check:
    case DbCommand::Lock:
    case DbCommand::None: break;
  }
  return {0, 1};
}

}  // namespace

DbInvocation ReadDbCommandLine(const std::vector<std::string_view>& arguments) {
  DbInvocation invocation;
  if (arguments.empty()) {
    invocation.usage_error = "no command given";
    return invocation;
  }
  const std::string_view head = arguments[0];
  if (head == "--help" || head == "-h") {
    invocation.help = true;
    return invocation;
  }
  if (head == "--version") {
    invocation.version = true;
    return invocation;
  }
  const std::optional<DbCommand> command = CommandNamed(head);
  if (!command) {
    invocation.usage_error = "unknown command " + Quoted(head);
    return invocation;
  }
  invocation.command = *command;

  bool options = true;
  for (std::size_t next = 1; next < arguments.size(); ++next) {
    const std::string_view argument = arguments[next];
    if (!options || argument == "-" || !argument.starts_with('-')) {
      invocation.files.emplace_back(argument);
    } else if (argument == "--") {
      options = false;
    } else if (!TakeOption(arguments, next, invocation)) {
      return invocation;
    }
  }
  if (invocation.help || invocation.version) return invocation;

  const std::size_t given = invocation.files.size();
  const FileCount count = FileCountOf(*command);
  if (given < count.least || given > count.most) {
    invocation.usage_error = std::string(NameOf(*command)) +
                             (given < count.least ? ": a file is missing" : ": too many files");
  }
  return invocation;
}

std::string UsageLine(DbCommand command) {
  switch (command) {
    case DbCommand::Build: return "usage: oskiver-db build [--truncate] TEXTFILE DATABASE\n";
    case DbCommand::List: return "usage: oskiver-db list DATABASE\n";
    case DbCommand::Posts: return "usage: oskiver-db posts [--last N] [TWSMF]\n";
    case DbCommand::Players: return "usage: oskiver-db players [TWDATA]\n";
    case DbCommand::Export: return "usage: oskiver-db export DATABASE [TEXTFILE]\n";
    case DbCommand::Check: return "usage: oskiver-db check [--database NAME] [DIRECTORY]\n";
    case DbCommand::Lock: return "usage: oskiver-db lock [--seconds N] [DIRECTORY]\n";
    case DbCommand::None: break;
  }
  return "usage: oskiver-db build|list|posts|players|export|check|lock ... "
         "(oskiver-db --help tells more)\n";
}

std::string HelpText(DbCommand command) {
  switch (command) {
    case DbCommand::Build:
      return UsageLine(command) +
             "\n"
             "Builds the message database DATABASE for oskiver from TEXTFILE, a UTF-8\n"
             "text of one message per line.  Each message becomes a 160-byte record in\n"
             "code page 437, filled with blanks.  Empty lines and lines that start with\n"
             "'#' are skipped; blanks at the end of a line are dropped.\n"
             "\n"
             "A line of more than 160 characters, or with a character that code page 437\n"
             "cannot hold, is refused with its line number, and DATABASE is not written.\n"
             "A line of more than 4096 bytes, or message 32767 (oskiver refuses a database\n"
             "of 32767 messages or more), stops the build at once.  The new database\n"
             "replaces the old one only once it is complete, keeping its permissions but\n"
             "no set-id bit; a DATABASE that is a link has the file it leads to replaced.\n"
             "Run as root, it uses its files as the owner of DATABASE's directory.\n"
             "\n"
             "  --truncate   cut lines of more than 160 characters instead of refusing them\n"
             "  --help       show this help\n"
             "  --version    show the version\n";
    case DbCommand::List:
      return UsageLine(command) +
             "\n"
             "Lists the messages of the message database DATABASE: each message's number\n"
             "and text (code page 437 shown in UTF-8, the filling blanks left out), then\n"
             "the count.  A trailing part shorter than a message is reported: oskiver\n"
             "never posts it; so is a database without a whole message, which oskiver\n"
             "refuses (failure 100, Disk read error).\n"
             "\n"
             "  --help       show this help\n"
             "  --version    show the version\n";
    case DbCommand::Posts:
      return UsageLine(command) +
             "\n"
             "Shows the posts of the game's message file: each with its number, recipient,\n"
             "sender, date and time as stored, and its text.  Without TWSMF the file is\n"
             "twsmf.dat in the current directory, in any letter case.\n"
             "\n"
             "  --last N     show only the last N posts\n"
             "  --help       show this help\n"
             "  --version    show the version\n";
    case DbCommand::Players:
      return UsageLine(command) +
             "\n"
             "Shows the players of the game as oskiver counts them: each with the number\n"
             "that F: takes for it and its name (code page 437 shown in UTF-8), then the\n"
             "player count, the recipients a run can pick and the senders F:-4 picks.\n"
             "Without TWDATA the file is twdata.dat in the current directory, in any\n"
             "letter case.\n"
             "\n"
             "  --help       show this help\n"
             "  --version    show the version\n";
    case DbCommand::Export:
      return UsageLine(command) +
             "\n"
             "Writes the message database DATABASE as the text that build reads: UTF-8,\n"
             "one message a line, the filling blanks dropped; to TEXTFILE, or to the\n"
             "standard output without it.  Building that text gives the same database\n"
             "again.  A message that cannot come back the same (zero bytes, a '#' at its\n"
             "start, no text at all) is named with its number and, where the text has a\n"
             "form for it, written in that form; the others are written and the command\n"
             "exits with 1.\n"
             "\n"
             "  --help       show this help\n"
             "  --version    show the version\n";
    case DbCommand::Check:
      return UsageLine(command) +
             "\n"
             "Looks at the game directory DIRECTORY (the current one without it) before\n"
             "a run, writing nothing: the game's files and their letter case, the players\n"
             "and the recipients a run can pick, the messages of the database and the\n"
             "posts of twsmf.dat, whether twsmf.dat can be written and is locked right\n"
             "now, who owns the directory, and the network or FUSE file system it lies\n"
             "on, with what runs on several machines need of it.  One line a finding.\n"
             "Exit code 0 when a run would post, 1 with the problems named otherwise.\n"
             "\n"
             "  --database NAME  the database as a run is given it after I: (read with\n"
             "                   the same DOS-name rules); without it, every file here\n"
             "                   that looks like a database is listed\n"
             "  --help           show this help\n"
             "  --version        show the version\n";
    case DbCommand::Lock:
      return UsageLine(command) +
             "\n"
             "Holds the lock of twsmf.dat in DIRECTORY (the current one without it, the\n"
             "file found in any letter case) as a run takes it, for N seconds, and says\n"
             "so; Ctrl+C lets go of it at once.  Meanwhile oskiver-db check in the same\n"
             "directory on another machine should say that twsmf.dat is locked right\n"
             "now: where it does not, the file system keeps the locks of each machine to\n"
             "itself, and runs on two machines can write their posts over each other's.\n"
             "A missing twsmf.dat is not created.  Exit code 1 when the lock cannot be\n"
             "had: held by another program past a run's wait of 5 seconds, or on a file\n"
             "system that keeps no locks.\n"
             "\n"
             "  --seconds N  hold it N seconds, 1 to 600 (default 10)\n"
             "  --help       show this help\n"
             "  --version    show the version\n";
    case DbCommand::None: break;
  }
  return "usage: oskiver-db COMMAND [OPTION]... [FILE]...\n"
         "\n"
         "The sysop's side of oskiver, the message poster for TradeWars 2002.\n"
         "\n"
         "Commands:\n"
         "  build [--truncate] TEXTFILE DATABASE   build a message database from a text file\n"
         "  list DATABASE                          list the messages of a database\n"
         "  posts [--last N] [TWSMF]               show the posts of the game's twsmf.dat\n"
         "  players [TWDATA]                       show the players and the numbers F: takes\n"
         "  export DATABASE [TEXTFILE]             write a database back as a text file\n"
         "  check [--database NAME] [DIRECTORY]    look at a game directory before a run\n"
         "  lock [--seconds N] [DIRECTORY]         hold twsmf.dat's lock as a run does, to test\n"
         "                                         from another machine that check sees it\n"
         "\n"
         "oskiver-db COMMAND --help tells more about each.  Exit codes: 0 done,\n"
         "1 failed (a file that cannot be read or written, a refused line; for check,\n"
         "a run would not post), 2 the command line is wrong (nothing was done).\n";
}

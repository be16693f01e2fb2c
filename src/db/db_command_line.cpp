#include "db/db_command_line.h"

#include <charconv>

namespace {

std::optional<DbCommand> CommandNamed(std::string_view name) {
  if (name == "build") return DbCommand::Build;
  if (name == "list") return DbCommand::List;
  if (name == "posts") return DbCommand::Posts;
  if (name == "players") return DbCommand::Players;
  if (name == "export") return DbCommand::Export;
  if (name == "check") return DbCommand::Check;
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
    case DbCommand::None: break;
  }
  return "";
}

DbInvocation ReadDbCommandLine(const std::vector<std::string_view>& arguments) {
  DbInvocation invocation;
  if (arguments.empty()) {
    invocation.usage_error = "no command given";
    return invocation;
  }
  std::size_t next = 0;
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
  ++next;

  bool options = true;
  for (; next < arguments.size(); ++next) {
    const std::string_view argument = arguments[next];
    if (!options || argument == "-" || !argument.starts_with('-')) {
      invocation.files.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options = false;
    } else if (argument == "--help" || argument == "-h") {
      invocation.help = true;
    } else if (argument == "--version") {
      invocation.version = true;
    } else if (argument == "--truncate" && *command == DbCommand::Build) {
      invocation.truncate = true;
    } else if ((argument == "--last" || argument.starts_with("--last=")) &&
               *command == DbCommand::Posts) {
      std::string_view value;
      if (argument == "--last") {
        if (next + 1 == arguments.size()) {
          invocation.usage_error = "--last needs a number of posts";
          return invocation;
        }
        value = arguments[++next];
      } else {
        value = argument.substr(7);
      }
      invocation.last = CountOf(value);
      if (!invocation.last) {
        invocation.usage_error = "--last needs a number of posts from 1 on, not " + Quoted(value);
        return invocation;
      }
    } else if ((argument == "--database" || argument.starts_with("--database=")) &&
               *command == DbCommand::Check) {
      if (argument == "--database") {
        if (next + 1 == arguments.size()) {
          invocation.usage_error = "--database needs the name a run takes after I:";
          return invocation;
        }
        invocation.database = std::string(arguments[++next]);
      } else {
        invocation.database = std::string(argument.substr(11));
      }
    } else {
      invocation.usage_error =
          "unknown option " + Quoted(argument) + " for " + std::string(NameOf(*command));
      return invocation;
    }
  }
  if (invocation.help || invocation.version) return invocation;

  const std::size_t given = invocation.files.size();
  const bool fits = (*command == DbCommand::Build && given == 2) ||
                    (*command == DbCommand::List && given == 1) ||
                    (*command == DbCommand::Posts && given <= 1) ||
                    (*command == DbCommand::Players && given <= 1) ||
                    (*command == DbCommand::Export && given >= 1 && given <= 2) ||
                    (*command == DbCommand::Check && given <= 1);
  if (!fits) {
    invocation.usage_error = std::string(NameOf(*command)) +
                             (given == 0 || (*command == DbCommand::Build && given < 2)
                                  ? ": a file is missing"
                                  : ": too many files");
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
    case DbCommand::None: break;
  }
  return "usage: oskiver-db build|list|posts|players|export|check ... "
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
             "now, and who owns the directory.  One line a finding.  Exit code 0 when a\n"
             "run would post, 1 with the problems named otherwise.\n"
             "\n"
             "  --database NAME  the database as a run is given it after I: (read with\n"
             "                   the same DOS-name rules); without it, every file here\n"
             "                   that looks like a database is listed\n"
             "  --help           show this help\n"
             "  --version        show the version\n";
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
         "\n"
         "oskiver-db COMMAND --help tells more about each.  Exit codes: 0 done,\n"
         "1 failed (a file that cannot be read or written, a refused line; for check,\n"
         "a run would not post), 2 the command line is wrong (nothing was done).\n";
}

/*
 * Turns the arguments that follow the program's name into one DbInvocation, and holds the usage
 * and help words for each command. The first argument picks the command; the rest are walked once,
 * options going through a table whose rows each name a function that stores the value, all else
 * being kept as files. The command has to be known before the walk, because the table is matched
 * against it. Faults are not printed here: the first one found ends the reading and is left in
 * usage_error. A new command needs its case in each function that goes by command, from its name
 * to its help.
 */
#include "db/db_command_line.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace {

// Names match exactly, in small letters only, and have to stay the same as those NameOf gives,
// which the error messages use.
std::optional<DbCommand> CommandNamed(std::string_view name) {
  if (name == "build") return DbCommand::Build;
  if (name == "list") return DbCommand::List;
  if (name == "posts") return DbCommand::Posts;
  if (name == "players") return DbCommand::Players;
  if (name == "export") return DbCommand::Export;
  if (name == "check") return DbCommand::Check;
  if (name == "lock") return DbCommand::Lock;
  if (name == "log") return DbCommand::Log;
  if (name == "next") return DbCommand::Next;
  if (name == "post") return DbCommand::Post;
  return std::nullopt;
}

/// A count of 1 or more in decimal digits only.
std::optional<std::size_t> CountOf(std::string_view text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the test of the end is what
  // refuses "12x". A number too large for the type comes back as an error, and so does "-3",
  // because the type is unsigned. Leading zeros pass: "007" is 7.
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

// The way back from CommandNamed. The switch has no default, so a compiler that warns of unhandled
// values can point at a command added to the enum but not here.
std::string_view NameOf(DbCommand command) {
  switch (command) {
    case DbCommand::Build: return "build";
    case DbCommand::List: return "list";
    case DbCommand::Posts: return "posts";
    case DbCommand::Players: return "players";
    case DbCommand::Export: return "export";
    case DbCommand::Check: return "check";
    case DbCommand::Lock: return "lock";
    case DbCommand::Log: return "log";
    case DbCommand::Next: return "next";
    case DbCommand::Post: return "post";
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
  // Compared with the argument whole, or with the part before "=" when the option takes a value.
  std::string_view name;
  // The same name may stand in several rows for different commands; the row whose command fits is
  // the one used.
  std::optional<DbCommand> command;
  // Without a value, only the bare name matches: "--help=x" fits no row and ends as an unknown
  // option.
  bool takes_value;
  // The whole text of the usage error, used as it stands when the option is the last argument.
  // Rows without a value leave it empty, as it is not read for them.
  std::string_view value_missing;
  // Called once for each time the option is given, so with a repeated option the later value
  // replaces the earlier one.
  OptionTaker take;
};

std::optional<std::string> TakeHelp(DbInvocation& invocation, std::string_view) {
  // Only a mark: the walk through the arguments goes on, so a wrong option after --help still sets
  // usage_error beside it.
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
  // Stored before it is tested, so a refused value leaves `last` empty and not at the value of an
  // earlier --last.
  invocation.last = CountOf(value);
  if (invocation.last) return std::nullopt;
  return "--last needs a number of posts from 1 on, not " + Quoted(value);
}

std::optional<std::string> TakeDatabase(DbInvocation& invocation, std::string_view value) {
  // Kept as written; no rule for names is applied at this point.
  invocation.database = std::string(value);
  return std::nullopt;
}

std::optional<std::string> TakeSeconds(DbInvocation& invocation, std::string_view value) {
  const std::optional<std::size_t> seconds = CountOf(value);
  // Compared in the wide type before it is narrowed to int. The other way round, 4294967297 could
  // wrap to 1 and pass as a fair number of seconds.
  if (seconds && *seconds <= static_cast<std::size_t>(kLockSecondsMost)) {
    invocation.seconds = static_cast<int>(*seconds);
    return std::nullopt;
  }
  return "--seconds needs a number of seconds from 1 to " + std::to_string(kLockSecondsMost) +
         ", not " + Quoted(value);
}

std::optional<std::string> TakeCodePage(DbInvocation& invocation, std::string_view value) {
  if (value == "437") {
    invocation.code_page = CodePage::Cp437;
  } else if (value == "utf-8" || value == "UTF-8" || value == "utf8" || value == "UTF8") {
    // Set even though it may be the value already there, so that "--code-page 437 --code-page
    // utf-8" ends with UTF-8.
    invocation.code_page = CodePage::Utf8;
  } else {
    return "--code-page needs 437 or utf-8, not " + Quoted(value);
  }
  return std::nullopt;
}

// What is left after the prefix stays text and is not read as a number here, so "F:-4" gives "-4",
// and a word that is no number passes as well.
std::optional<std::string> TakeSender(DbInvocation& invocation, std::string_view value) {
  // The sender as a run is given it: "F:7" or "7".
  if (value.size() >= 2 && (value[0] == 'F' || value[0] == 'f') && value[1] == ':') {
    value.remove_prefix(2);
  }
  // Tested after the prefix is taken off, so that "F:" alone is refused just as an empty value is.
  if (value.empty()) return std::string("--sender needs the number a run takes after F:");
  invocation.sender = std::string(value);
  return std::nullopt;
}

std::optional<std::string> TakeAt(DbInvocation& invocation, std::string_view value) {
  // A refused time leaves `at` empty. The forms and ranges are the business of ReadClockSetting,
  // which either takes the whole value or nothing.
  invocation.at = ReadClockSetting(value);
  if (invocation.at) return std::nullopt;
  return "--at needs a time of day HH:MM:SS.hh (a date YYYY-MM-DD before it if wanted), not " +
         Quoted(value);
}

std::optional<std::string> TakeDay(DbInvocation& invocation, std::string_view) {
  invocation.day = true;
  return std::nullopt;
}

std::optional<std::string> TakeEvery(DbInvocation& invocation, std::string_view value) {
  const std::optional<std::size_t> minutes = CountOf(value);
  // The limit is tested before the cast, as for --seconds. Whether --day stands beside it cannot
  // be told yet, since --day may still follow; ReadDbCommandLine looks at that at the end.
  if (minutes && *minutes <= static_cast<std::size_t>(kEveryMinutesMost)) {
    invocation.every = static_cast<int>(*minutes);
    return std::nullopt;
  }
  return "--every needs a number of minutes from 1 to " + std::to_string(kEveryMinutesMost) +
         ", not " + Quoted(value);
}

/// A player number: decimal digits only, 0 to 32767.
std::optional<int> PlayerNumberOf(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The type is signed here, so from_chars would take a minus sign: "-0" would pass as 0 without
  // the test of the first character. A value past the range of int comes back as an error, and
  // 32768 is caught by the limit. The number of players in the game plays no part in this test.
  if (error != std::errc{} || end != text.data() + text.size() || text.empty() ||
      text.front() == '+' || text.front() == '-' || value > 32767) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::string> TakeTo(DbInvocation& invocation, std::string_view value) {
  // An empty `to` after the walk is how ReadDbCommandLine knows that --to was not given; the same
  // holds for `from`.
  invocation.to = PlayerNumberOf(value);
  if (invocation.to) return std::nullopt;
  return "--to needs a player number, not " + Quoted(value);
}

std::optional<std::string> TakeFrom(DbInvocation& invocation, std::string_view value) {
  invocation.from = PlayerNumberOf(value);
  if (invocation.from) return std::nullopt;
  return "--from needs a player number, not " + Quoted(value);
}

std::optional<std::string> TakeMessage(DbInvocation& invocation, std::string_view value) {
  invocation.message = CountOf(value);
  // The highest number taken is 32766, because oskiver refuses a database of 32767 messages or
  // more and so no message can have a higher number.
  if (invocation.message && *invocation.message < static_cast<std::size_t>(32767)) {
    return std::nullopt;
  }
  // CountOf may have given a number that is only too high, such as 40000; it must not stay behind
  // beside the usage error.
  invocation.message.reset();
  return "--message needs a message number from 1 on, not " + Quoted(value);
}

// TakeOption uses the first row that fits both the name and the command. A row holds one command,
// which is why --code-page stands here twice, for build and for export. A row that takes a value
// needs its words for a missing one, or the usage error would be empty.
constexpr Option kOptions[] = {
    {"--help", std::nullopt, false, "", TakeHelp},
    {"-h", std::nullopt, false, "", TakeHelp},
    {"--version", std::nullopt, false, "", TakeVersion},
    {"--truncate", DbCommand::Build, false, "", TakeTruncate},
    {"--last", DbCommand::Posts, true, "--last needs a number of posts", TakeLast},
    {"--database", DbCommand::Check, true, "--database needs the name a run takes after I:",
     TakeDatabase},
    {"--seconds", DbCommand::Lock, true, "--seconds needs a number of seconds", TakeSeconds},
    {"--code-page", DbCommand::Build, true, "--code-page needs 437 or utf-8", TakeCodePage},
    {"--code-page", DbCommand::Export, true, "--code-page needs 437 or utf-8", TakeCodePage},
    {"--sender", DbCommand::Check, true, "--sender needs the number a run takes after F:",
     TakeSender},
    {"--at", DbCommand::Next, true, "--at needs a time of day HH:MM:SS.hh", TakeAt},
    {"--day", DbCommand::Next, false, "", TakeDay},
    {"--every", DbCommand::Next, true, "--every needs a number of minutes", TakeEvery},
    {"--to", DbCommand::Post, true, "--to needs the recipient's player number", TakeTo},
    {"--from", DbCommand::Post, true, "--from needs the sender's player number", TakeFrom},
    {"--message", DbCommand::Post, true, "--message needs a message number", TakeMessage},
};

/// Reads the option at `next` (and its value, when that is the next
/// argument, moving `next` past it) into the invocation; false, with the
/// usage error set, for an option the command has not or a value refused.
bool TakeOption(const std::vector<std::string_view>& arguments, std::size_t& next,
                DbInvocation& invocation) {
  const std::string_view argument = arguments[next];
  for (const Option& option : kOptions) {
    // An option of another command is passed over as if it did not exist, so "list --last 5" ends
    // as an unknown option for list.
    if (option.command && option.command != invocation.command) continue;
    std::string_view value;
    if (argument == option.name) {
      if (option.takes_value) {
        // Whatever comes next is the value, even when it starts with a dash: "--sender -4" works,
        // and "--sender --help" takes "--help" as the sender. Only the end of the arguments counts
        // as a missing value.
        if (next + 1 == arguments.size()) {
          invocation.usage_error = std::string(option.value_missing);
          return false;
        }
        // Leaves `next` on the value, and the caller's loop then steps past it. For "posts --last
        // 5 FILE" it goes from 1 to 2 here, and the loop goes on at 3.
        value = arguments[++next];
      }
    } else if (option.takes_value && argument.starts_with(option.name) &&
               argument.substr(option.name.size()).starts_with('=')) {
      // "--last=5" gives "5". "--last=" gives an empty value, which goes to the option's function
      // to be judged and does not count as missing.
      value = argument.substr(option.name.size() + 1);
    } else {
      // Also the way for a longer word that merely begins with a name, such as "--lasting":
      // without "=" right after the name it is no match.
      continue;
    }
    // The function's words become the usage error as they are, so they have to name the option
    // themselves.
    if (std::optional<std::string> refused = option.take(invocation, value)) {
      invocation.usage_error = std::move(*refused);
      return false;
    }
    return true;
  }
  // Reached when no row fits. The command is named because the same option may well exist for
  // another one.
  invocation.usage_error =
      "unknown option " + Quoted(argument) + " for " + std::string(NameOf(invocation.command));
  return false;
}

/// How many files a command takes.
struct FileCount {
  // Both bounds are inclusive, so equal ones ask for an exact number.
  std::size_t least;
  std::size_t most;
};

FileCount FileCountOf(DbCommand command) {
  switch (command) {
    case DbCommand::Build: return {2, 2};
    case DbCommand::List: return {1, 1};
    case DbCommand::Export: return {1, 2};
    // The words a run takes (F:SENDER I:DATABASE), or the text posted: any
    // number of words, joined by single blanks.
    case DbCommand::Next:
    // No upper bound, as a text may have any number of words. They are only collected in `files`
    // here, one entry a word.
    case DbCommand::Post: return {1, SIZE_MAX};
    case DbCommand::Log:
    case DbCommand::Posts:
    case DbCommand::Players:
    case DbCommand::Check:
    case DbCommand::Lock:
    case DbCommand::None: break;
  }
  // These commands fall back on a default file or directory when none is given, so none is no
  // error and one replaces the default. None shares the answer, but ReadDbCommandLine does not ask
  // for it.
  return {0, 1};
}

}  // namespace

// Returns at the first fault, with the members read up to then still filled in. The order of the
// checks decides which fault is told when there are several: the options first, then what a
// command needs, then the number of files.
DbInvocation ReadDbCommandLine(const std::vector<std::string_view>& arguments) {
  DbInvocation invocation;
  if (arguments.empty()) {
    invocation.usage_error = "no command given";
    return invocation;
  }
  const std::string_view head = arguments[0];
  // As the first argument, help or version needs no command, and whatever follows it is not looked
  // at: "--help --bogus" is no fault.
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
  // Has to come before the loop: TakeOption picks the rows by it and names it in the error for an
  // unknown option.
  invocation.command = *command;

  bool options = true;
  for (std::size_t next = 1; next < arguments.size(); ++next) {
    const std::string_view argument = arguments[next];
    // A lone "-" counts as a file, and so does an empty argument. After "--" everything does, a
    // second "--" included, which is how a posted text can begin with a dash: "post --to 3 --from
    // 2 -- -5 credits". A word such as "F:-4" needs no such help, as it does not start with one.
    if (!options || argument == "-" || !argument.starts_with('-')) {
      invocation.files.emplace_back(argument);
    } else if (argument == "--") {
      options = false;
    } else if (!TakeOption(arguments, next, invocation)) {
      // The usage error is already set by TakeOption, so there is nothing to add.
      return invocation;
    }
  }
  // Comes before the checks for needed options and files, so that "build --help" gives help and
  // not a complaint about missing files.
  if (invocation.help || invocation.version) return invocation;

  // Tests whether the options were given, not their values: player number 0 counts as given.
  if (*command == DbCommand::Post && (!invocation.to || !invocation.from)) {
    invocation.usage_error = "post: --to and --from are needed";
    return invocation;
  }
  // `every` starts at its default, so a different value is the sign that --every was given. It can
  // only be judged here, once the whole line is read, as --day may stand before or after it.
  if (*command == DbCommand::Next && !invocation.day && invocation.every != kEveryMinutesDefault) {
    invocation.usage_error = "next: --every goes with --day";
    return invocation;
  }
  const std::size_t given = invocation.files.size();
  const FileCount count = FileCountOf(*command);
  // With "export A B C" three files are given and the most is 2, so the line is refused; "build A"
  // is one short of its least of 2.
  if (given < count.least || given > count.most) {
    invocation.usage_error = std::string(NameOf(*command)) +
                             (given < count.least ? ": a file is missing" : ": too many files");
  }
  return invocation;
}

// Each text ends in a line break, and HelpText relies on it: it adds one more to set a blank line
// below the usage.
std::string UsageLine(DbCommand command) {
  switch (command) {
    case DbCommand::Build:
      return "usage: oskiver-db build [--truncate] [--code-page 437] TEXTFILE DATABASE\n";
    case DbCommand::List: return "usage: oskiver-db list DATABASE\n";
    case DbCommand::Posts: return "usage: oskiver-db posts [--last N] [TWSMF]\n";
    case DbCommand::Players: return "usage: oskiver-db players [TWDATA]\n";
    case DbCommand::Export:
      return "usage: oskiver-db export [--code-page 437] DATABASE [TEXTFILE]\n";
    case DbCommand::Check:
      return "usage: oskiver-db check [--database NAME] [--sender N] [DIRECTORY]\n";
    case DbCommand::Lock: return "usage: oskiver-db lock [--seconds N] [DIRECTORY]\n";
    case DbCommand::Log: return "usage: oskiver-db log [DIRECTORY] < A-RUN'S-OUTPUT\n";
    case DbCommand::Next:
      return "usage: oskiver-db next [--at TIME] [--day [--every MINUTES]] F:SENDER I:DATABASE\n";
    case DbCommand::Post:
      return "usage: oskiver-db post --to N --from M TEXT...\n"
             "       oskiver-db post --to N --from M --message K I:DATABASE\n";
    case DbCommand::None: break;
  }
  // For a line whose command could not be read, so it names all the commands and points to the
  // full help.
  return "usage: oskiver-db build|list|posts|players|export|check|lock|log|next|post ... "
         "(oskiver-db --help tells more)\n";
}

// The limits and defaults in these texts are written out as plain words and not taken from the
// constants. When a constant such as kLockSecondsMost or kEveryMinutesDefault changes, the text
// has to be changed by hand. A new option likewise needs its place in kOptions, in UsageLine and
// here.
std::string HelpText(DbCommand command) {
  switch (command) {
    case DbCommand::Build:
      return UsageLine(command) +
             "\n"
             "Builds the message database DATABASE for oskiver from TEXTFILE, a UTF-8\n"
             "text (or a DOS text) of one message per line.  Each message becomes a\n"
             "160-byte record in code page 437, filled with blanks.  Empty lines and\n"
             "lines that start with '#' are skipped; blanks at the end of a line are\n"
             "dropped.\n"
             "\n"
             "A line of more than 160 characters, or with a character that code page 437\n"
             "cannot hold, is refused with its line number, and DATABASE is not written;\n"
             "a text that is not UTF-8 is refused with the command that builds it as a\n"
             "DOS text, and a DOS text that looks like UTF-8 is warned about.\n"
             "A line of more than 4096 bytes, or message 32767 (oskiver refuses a database\n"
             "of 32767 messages or more), stops the build at once.  The new database\n"
             "replaces the old one only once it is complete, keeping its permissions but\n"
             "no set-id bit; a DATABASE that is a link has the file it leads to replaced.\n"
             "Run as root, it uses its files as the owner of DATABASE's directory.\n"
             "\n"
             "  --truncate   cut lines of more than 160 characters instead of refusing them\n"
             "  --code-page 437\n"
             "               TEXTFILE is a DOS text: its bytes are the codes as they are\n"
             "               (zero bytes too), lines end in CR LF or LF, and a byte 26\n"
             "               ends the text\n"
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
             "  --code-page 437\n"
             "               write a DOS text: each message's codes as they are (zero\n"
             "               bytes too), lines ending in CR LF; a message holding CR, LF\n"
             "               or byte 26 is named and left out\n"
             "  --help       show this help\n"
             "  --version    show the version\n";
    case DbCommand::Check:
      return UsageLine(command) +
             "\n"
             "Looks at the game directory DIRECTORY (the current one without it) before\n"
             "a run, writing nothing: the game's files and their letter case, the players\n"
             "and the recipients a run can pick, the messages of the database and the\n"
             "posts of twsmf.dat, whether twsmf.dat can be written and is locked right\n"
             "now (a BSD lock, which keeps no run out, as a note), the room on the disk\n"
             "for the next post, who owns the directory, and the network or FUSE file\n"
             "system it lies on, with what runs on several machines need of it.  A text\n"
             "file named as the database is told as one, with the build command that\n"
             "makes a database of it.  One line a finding.  Exit code 0 when a run would\n"
             "post (notes included), 1 with the problems named otherwise (a disk with no\n"
             "room for the post among them).\n"
             "\n"
             "  --database NAME  the database as a run is given it after I: (read with\n"
             "                   the same DOS-name rules, and the name a run reads\n"
             "                   told where they cut it); without it, every file here\n"
             "                   that looks like a database is listed\n"
             "  --sender N       the sender as a run is given it after F: (F:7 or 7):\n"
             "                   read as a run reads it, and the player of that number\n"
             "                   named, or a note where the game has none (a run posts\n"
             "                   from that number all the same)\n"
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
    case DbCommand::Log:
      return UsageLine(command) +
             "\n"
             "Passes the output of a run of oskiver, read from the standard input, to the\n"
             "standard output unchanged, then adds one dated line that tells what that\n"
             "run did: for a post the message number and text and the recipient's and\n"
             "sender's names, for a failure its report.  The text is looked up in the\n"
             "database and the names in twdata.dat of DIRECTORY (the current one without\n"
             "it), the game directory the run was made in.  Exit code: the run's, as its\n"
             "output tells it (0 for a post), 1 when the output tells neither a post nor\n"
             "a failure (a run stopped before its end).\n"
             "\n"
             "  oskiver F:-4 I:MSGS.DAT | oskiver-db log >>oskiver.log\n"
             "\n"
             "  --help       show this help\n"
             "  --version    show the version\n";
    case DbCommand::Next:
      return UsageLine(command) +
             "\n"
             "Shows what a run of oskiver given the same words (F:SENDER I:DATABASE) in\n"
             "the current directory would pick, writing nothing: the message number and\n"
             "text, the recipient and the sender with their names.  The picks depend on\n"
             "the time of day a run starts at: the clock now, or TIME.\n"
             "\n"
             "  --at TIME        HH:MM:SS.hh (or HH:MM, HH:MM:SS), a date YYYY-MM-DD before\n"
             "                   it if wanted (it changes only the date a post stores)\n"
             "  --day            the picks of a day of runs: at TIME's minute and second of\n"
             "                   every hour, or every MINUTES from midnight on, with repeats\n"
             "                   named\n"
             "  --every MINUTES  with --day: the minutes between runs, 1 to 1440 (default 60)\n"
             "  --help           show this help\n"
             "  --version        show the version\n";
    case DbCommand::Post:
      return UsageLine(command) +
             "\n"
             "Appends one chosen message to twsmf.dat in the current directory, as a run\n"
             "of oskiver posts one: from player M to player N, stored with the date and\n"
             "time now.  The text is TEXT (the words joined by single blanks, at most 160\n"
             "characters of code page 437), or message K of the database named after I:.\n"
             "The file, its lock and its record are a run's, and so are its refusals.  A\n"
             "recipient a run cannot pick (players 2 to the player count less one) and a\n"
             "sender who is not a player of the game (1 to the player count) are refused.\n"
             "\n"
             "  --to N       the recipient's player number (oskiver-db players shows them)\n"
             "  --from M     the sender's player number\n"
             "  --message K  message K of the database instead of a text\n"
             "  --help       show this help\n"
             "  --version    show the version\n";
    case DbCommand::None: break;
  }
  // The general help, for a --help without a command. Its short forms are written out again and do
  // not come from UsageLine, so a changed usage has to be changed in both.
  return "usage: oskiver-db COMMAND [OPTION]... [FILE]...\n"
         "\n"
         "The sysop's side of oskiver, the message poster for TradeWars 2002.\n"
         "\n"
         "Commands:\n"
         "  build [--truncate] [--code-page 437] TEXTFILE DATABASE\n"
         "                                         build a message database from a text file\n"
         "  list DATABASE                          list the messages of a database\n"
         "  posts [--last N] [TWSMF]               show the posts of the game's twsmf.dat\n"
         "  players [TWDATA]                       show the players and the numbers F: takes\n"
         "  export [--code-page 437] DATABASE [TEXTFILE]\n"
         "                                         write a database back as a text file\n"
         "  check [--database NAME] [--sender N] [DIRECTORY]\n"
         "                                         look at a game directory before a run\n"
         "  lock [--seconds N] [DIRECTORY]         hold twsmf.dat's lock as a run does, to test\n"
         "                                         from another machine that check sees it\n"
         "  log [DIRECTORY]                        pass a run's output on, with a dated line\n"
         "                                         of what it posted\n"
         "  next [--at TIME] [--day] F:N I:DB      show what a run would pick\n"
         "  post --to N --from M TEXT...           post a chosen text (or --message K I:DB)\n"
         "\n"
         "oskiver-db COMMAND --help tells more about each.  Exit codes: 0 done,\n"
         "1 failed (a file that cannot be read or written, a refused line; for check,\n"
         "a run would not post), 2 the command line is wrong (nothing was done).\n";
}

namespace {

/// Reads exactly `digits` decimal digits at `at`, moving past them.
std::optional<int> DigitsAt(std::string_view text, std::size_t& at, std::size_t digits) {
  // `at` must not be past the end of the text, or the unsigned difference would wrap to a huge
  // number and the test would pass. The callers move it past a character only after that character
  // is known to exist.
  if (text.size() - at < digits) return std::nullopt;
  int value = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    const char c = text[at + k];
    if (c < '0' || c > '9') return std::nullopt;
    // For "45" the value goes from 0 to 4 to 45. The callers ask for 4 digits at most, so an int
    // cannot overflow.
    value = value * 10 + (c - '0');
  }
  // Moved only on success; after a refusal `at` still stands at the first digit.
  at += digits;
  return value;
}

// Of the years ReadClockSetting takes, 2000 is the only one that ends in 00, and the rule of 400
// makes it a leap year.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month has to be 1 to 12, as it is the index into the table. ReadClockSetting tests the month
// first in the same condition, so a month of 13 never gets here.
int DaysIn(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February of 2024 gives 29; February of 2023 falls through to the table's 28.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// Every field has a fixed width, so "9:05" is refused and "09:05" is read. Parts that are not
// given keep the values a new ClockSetting starts with, and the date stays unset without one.
std::optional<ClockSetting> ReadClockSetting(std::string_view text) {
  ClockSetting setting;
  std::size_t at = 0;
  // A date takes 10 characters and a separator must follow, so anything shorter is read as a time;
  // this length also keeps the fixed places of the dashes inside the text. The longest time,
  // "12:34:56.78", has 11 characters too, but a digit at index 4. A date alone, "2024-01-02", is
  // read as a time and refused at its third character.
  if (text.size() > 10 && text[4] == '-') {
    const std::optional<int> year = DigitsAt(text, at, 4);
    if (!year || text[at++] != '-') return std::nullopt;
    const std::optional<int> month = DigitsAt(text, at, 2);
    if (!month || text[at++] != '-') return std::nullopt;
    const std::optional<int> day = DigitsAt(text, at, 2);
    // Date and time are parted by one "T" or one blank. With a blank, the shell has to pass both
    // as a single argument.
    if (!day || at == text.size() || (text[at] != 'T' && text[at] != ' ')) return std::nullopt;
    ++at;
    // The years a PC's clock keeps.
    if (*year < 1980 || *year > 2099 || *month < 1 || *month > 12 || *day < 1 ||
        *day > DaysIn(*year, *month)) {
      return std::nullopt;
    }
    setting.date = Date{*year, *month, *day};
  }
  const std::optional<int> hour = DigitsAt(text, at, 2);
  // The end is tested before the character is read, so "12" alone is refused without a look past
  // the text: minutes are always needed.
  if (!hour || at == text.size() || text[at++] != ':') return std::nullopt;
  const std::optional<int> minute = DigitsAt(text, at, 2);
  if (!minute || *hour > 23 || *minute > 59) return std::nullopt;
  setting.time.hour = *hour;
  setting.time.minute = *minute;
  // Seconds may be left out, and hundredths can only follow seconds. "14:30" ends here; "14:30:"
  // is refused, because after the colon two digits have to come.
  if (at < text.size()) {
    if (text[at++] != ':') return std::nullopt;
    const std::optional<int> second = DigitsAt(text, at, 2);
    if (!second || *second > 59) return std::nullopt;
    setting.time.second = *second;
    if (at < text.size()) {
      if (text[at++] != '.') return std::nullopt;
      const std::optional<int> hundredths = DigitsAt(text, at, 2);
      // No range to test, since two digits give 99 at most. A single digit is refused, so half a
      // second is ".50" and not ".5".
      if (!hundredths) return std::nullopt;
      setting.time.hundredths = *hundredths;
    }
  }
  // Refuses whatever is left over: "14:30:15.123" is read up to its 11th character, and the "3"
  // after it makes the whole value void.
  if (at != text.size()) return std::nullopt;
  return setting;
}

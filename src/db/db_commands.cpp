#include "db/db_commands.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "db/chosen_post.h"
#include "db/database_build.h"
#include "db/database_export.h"
#include "db/game_check.h"
#include "db/game_lock.h"
#include "db/pick_preview.h"
#include "db/player_listing.h"
#include "db/record_listing.h"
#include "db/run_log.h"

namespace {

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

/// A player number: decimal digits only, 0 to 32767.
std::optional<int> PlayerNumberOf(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty() ||
      text.front() == '+' || text.front() == '-' || value > 32767) {
    return std::nullopt;
  }
  return value;
}

// What each option sets.

std::optional<std::string> TakeTruncate(DbInvocation& invocation, std::string_view) {
  invocation.truncate = true;
  return std::nullopt;
}

std::optional<std::string> TakeCodePage(DbInvocation& invocation, std::string_view value) {
  if (value == "437") {
    invocation.code_page = CodePage::Cp437;
  } else if (value == "utf-8" || value == "UTF-8" || value == "utf8" || value == "UTF8") {
    invocation.code_page = CodePage::Utf8;
  } else {
    return "--code-page needs 437 or utf-8, not " + QuotedArgument(value);
  }
  return std::nullopt;
}

std::optional<std::string> TakeLast(DbInvocation& invocation, std::string_view value) {
  invocation.last = CountOf(value);
  if (invocation.last) return std::nullopt;
  return "--last needs a number of posts from 1 on, not " + QuotedArgument(value);
}

std::optional<std::string> TakeDatabase(DbInvocation& invocation, std::string_view value) {
  invocation.database = std::string(value);
  return std::nullopt;
}

std::optional<std::string> TakeSender(DbInvocation& invocation, std::string_view value) {
  // The sender as a run is given it: "F:7" or "7".
  if (value.size() >= 2 && (value[0] == 'F' || value[0] == 'f') && value[1] == ':') {
    value.remove_prefix(2);
  }
  if (value.empty()) return std::string("--sender needs the number a run takes after F:");
  invocation.sender = std::string(value);
  return std::nullopt;
}

std::optional<std::string> TakeShared(DbInvocation& invocation, std::string_view) {
  invocation.shared = true;
  return std::nullopt;
}

/// Sets `into` to a count of 1 to `most` of `what` (the option's unit);
/// gives the words of a value refused.
std::optional<std::string> TakeCountUpTo(int most, std::string_view option, std::string_view what,
                                         std::string_view value, int& into) {
  const std::optional<std::size_t> count = CountOf(value);
  if (count && *count <= static_cast<std::size_t>(most)) {
    into = static_cast<int>(*count);
    return std::nullopt;
  }
  return std::string(option) + " needs a number of " + std::string(what) + " from 1 to " +
         std::to_string(most) + ", not " + QuotedArgument(value);
}

std::optional<std::string> TakeSeconds(DbInvocation& invocation, std::string_view value) {
  return TakeCountUpTo(kLockSecondsMost, "--seconds", "seconds", value, invocation.seconds);
}

std::optional<std::string> TakeAt(DbInvocation& invocation, std::string_view value) {
  invocation.at = ReadClockSetting(value);
  if (invocation.at) return std::nullopt;
  return ClockSettingRefusal(value);
}

std::optional<std::string> TakeDay(DbInvocation& invocation, std::string_view) {
  invocation.day = true;
  return std::nullopt;
}

std::optional<std::string> TakeEvery(DbInvocation& invocation, std::string_view value) {
  return TakeCountUpTo(kEveryMinutesMost, "--every", "minutes", value, invocation.every);
}

std::optional<std::string> TakeTo(DbInvocation& invocation, std::string_view value) {
  invocation.to_all = value == "all";
  invocation.to = invocation.to_all ? std::nullopt : PlayerNumberOf(value);
  if (invocation.to || invocation.to_all) return std::nullopt;
  return "--to needs a player number or all, not " + QuotedArgument(value);
}

std::optional<std::string> TakeFrom(DbInvocation& invocation, std::string_view value) {
  invocation.from = PlayerNumberOf(value);
  if (invocation.from) return std::nullopt;
  return "--from needs a player number, not " + QuotedArgument(value);
}

std::optional<std::string> TakeMessage(DbInvocation& invocation, std::string_view value) {
  invocation.message = CountOf(value);
  if (invocation.message && *invocation.message < static_cast<std::size_t>(32767)) {
    return std::nullopt;
  }
  invocation.message.reset();
  return "--message needs a message number from 1 on, not " + QuotedArgument(value);
}

std::optional<std::string> TakeLogFile(DbInvocation& invocation, std::string_view value) {
  if (value.empty()) return std::string("--to needs the name of the file to append to");
  invocation.log_file = std::string(value);
  return std::nullopt;
}

std::optional<std::string> TakeJson(DbInvocation& invocation, std::string_view) {
  invocation.json = true;
  return std::nullopt;
}

// What a command asks of its options together.

std::optional<std::string> CheckNext(const DbInvocation& invocation) {
  if (!invocation.day && invocation.every != kEveryMinutesDefault) {
    return std::string("next: --every goes with --day");
  }
  return std::nullopt;
}

std::optional<std::string> CheckPost(const DbInvocation& invocation) {
  if ((!invocation.to && !invocation.to_all) || !invocation.from) {
    return std::string("post: --to and --from are needed");
  }
  if (invocation.files.empty()) {
    return std::string(invocation.message ? "post: --message needs the database as a run is "
                                            "given it, I:DATABASE"
                                          : "post: no text given");
  }
  return std::nullopt;
}

// Each command's options.

constexpr DbOption kCodePage = {"--code-page", OptionValue::CodePage,
                                "--code-page needs 437 or utf-8", TakeCodePage};
constexpr DbOption kBuildOptions[] = {
    {"--truncate", OptionValue::None, "", TakeTruncate},
    kCodePage,
};
constexpr DbOption kJson = {"--json", OptionValue::None, "", TakeJson};
constexpr DbOption kPostsOptions[] = {
    {"--last", OptionValue::Word, "--last needs a number of posts", TakeLast},
    kJson,
};
constexpr DbOption kPlayersOptions[] = {kJson};
constexpr DbOption kExportOptions[] = {kCodePage};
constexpr DbOption kCheckOptions[] = {
    {"--database", OptionValue::File,
     "--database needs the name a run takes after I:", TakeDatabase},
    {"--sender", OptionValue::Sender, "--sender needs the number a run takes after F:", TakeSender},
    {"--shared", OptionValue::None, "", TakeShared},
};
constexpr DbOption kLockOptions[] = {
    {"--seconds", OptionValue::Word, "--seconds needs a number of seconds", TakeSeconds},
};
constexpr DbOption kLogOptions[] = {
    {"--to", OptionValue::File, "--to needs the name of the file to append to", TakeLogFile},
    kJson,
};
constexpr DbOption kNextOptions[] = {
    {"--at", OptionValue::Moment, "--at needs a time of day HH:MM:SS.hh", TakeAt},
    {"--day", OptionValue::None, "", TakeDay},
    {"--every", OptionValue::Word, "--every needs a number of minutes", TakeEvery},
    kJson,
};
constexpr DbOption kPostOptions[] = {
    {"--to", OptionValue::Recipient, "--to needs the recipient's player number, or all", TakeTo},
    {"--from", OptionValue::Player, "--from needs the sender's player number", TakeFrom},
    {"--message", OptionValue::Word, "--message needs a message number", TakeMessage},
};

/// The most files of a command that takes any number of words (a run's
/// words, or a text joined by single blanks).
constexpr std::size_t kAnyNumber = SIZE_MAX;

const DbCommandEntry kCommands[] = {
    {
        .command = DbCommand::Build,
        .name = "build",
        .stopped = "build stopped; the database is left as it was",
        .options = kBuildOptions,
        .operands = Operands::Files,
        .least_files = 2,
        .most_files = 2,
        .check = nullptr,
        .usage = "usage: oskiver-db build [--truncate] [--code-page 437] TEXTFILE DATABASE\n",
        .synopsis = "build [--truncate] [--code-page 437] TEXTFILE DATABASE",
        .summary = "build a message database from a text file",
        .help =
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
            "  --version    show the version\n",
        .run = BuildDatabase,
    },
    {
        .command = DbCommand::List,
        .name = "list",
        .stopped = "list stopped",
        .options = {},
        .operands = Operands::Files,
        .least_files = 1,
        .most_files = 1,
        .check = nullptr,
        .usage = "usage: oskiver-db list DATABASE\n",
        .synopsis = "list DATABASE",
        .summary = "list the messages of a database",
        .help =
            "\n"
            "Lists the messages of the message database DATABASE: each message's number\n"
            "and text (code page 437 shown in UTF-8, the filling blanks left out), then\n"
            "the count.  A trailing part shorter than a message is reported: oskiver\n"
            "never posts it; so is a database without a whole message, which oskiver\n"
            "refuses (failure 100, Disk read error).\n"
            "\n"
            "  --help       show this help\n"
            "  --version    show the version\n",
        .run = ListDatabase,
    },
    {
        .command = DbCommand::Posts,
        .name = "posts",
        .stopped = "posts stopped",
        .options = kPostsOptions,
        .operands = Operands::Files,
        .least_files = 0,
        .most_files = 1,
        .check = nullptr,
        .usage = "usage: oskiver-db posts [--last N] [--json] [TWSMF]\n",
        .synopsis = "posts [--last N] [--json] [TWSMF]",
        .summary = "show the posts of the game's twsmf.dat",
        .help =
            "\n"
            "Shows the posts of the game's message file: each with its number, recipient,\n"
            "sender, date and time as stored, and its text.  Without TWSMF the file is\n"
            "twsmf.dat in the current directory, in any letter case.\n"
            "\n"
            "  --last N     show only the last N posts\n"
            "  --json       one JSON document instead (\"format\": 1), for other programs\n"
            "  --help       show this help\n"
            "  --version    show the version\n",
        .run = ShowPosts,
    },
    {
        .command = DbCommand::Players,
        .name = "players",
        .stopped = "players stopped",
        .options = kPlayersOptions,
        .operands = Operands::Files,
        .least_files = 0,
        .most_files = 1,
        .check = nullptr,
        .usage = "usage: oskiver-db players [--json] [TWDATA]\n",
        .synopsis = "players [--json] [TWDATA]",
        .summary = "show the players and the numbers F: takes",
        .help =
            "\n"
            "Shows the players of the game as oskiver counts them: each with the number\n"
            "that F: takes for it and its name (code page 437 shown in UTF-8), then the\n"
            "player count, the recipients a run can pick and the senders F:-4 picks.\n"
            "Without TWDATA the file is twdata.dat in the current directory, in any\n"
            "letter case.\n"
            "\n"
            "  --json       one JSON document instead (\"format\": 1), for other programs\n"
            "  --help       show this help\n"
            "  --version    show the version\n",
        .run = ShowPlayers,
    },
    {
        .command = DbCommand::Export,
        .name = "export",
        .stopped = "export stopped",
        .options = kExportOptions,
        .operands = Operands::Files,
        .least_files = 1,
        .most_files = 2,
        .check = nullptr,
        .usage = "usage: oskiver-db export [--code-page 437] DATABASE [TEXTFILE]\n",
        .synopsis = "export [--code-page 437] DATABASE [TEXTFILE]",
        .summary = "write a database back as a text file",
        .help =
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
            "  --version    show the version\n",
        .run = ExportMessages,
    },
    {
        .command = DbCommand::Check,
        .name = "check",
        .stopped = "check stopped",
        .options = kCheckOptions,
        .operands = Operands::Directory,
        .least_files = 0,
        .most_files = 1,
        .check = nullptr,
        .usage = "usage: oskiver-db check [--database NAME] [--sender N] [--shared] [DIRECTORY]\n",
        .synopsis = "check [--database NAME] [--sender N] [--shared] [DIRECTORY]",
        .summary = "look at a game directory before a run",
        .help =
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
            "post (notes and warnings included), 1 with the problems named otherwise (a\n"
            "disk with no room for the post among them).\n"
            "\n"
            "  --database NAME  the database as a run is given it after I: (read with\n"
            "                   the same DOS-name rules, and the name a run reads\n"
            "                   told where they cut it); without it, every file here\n"
            "                   that looks like a database is listed\n"
            "  --sender N       the sender as a run is given it after F: (F:7 or 7):\n"
            "                   read as a run reads it, and the player of that number\n"
            "                   named, or a note where the game has none (a run posts\n"
            "                   from that number all the same)\n"
            "  --shared         runs on several machines post in this directory: what\n"
            "                   loses their posts (GlusterFS's metadata cache) is a\n"
            "                   problem, not a warning\n"
            "  --help           show this help\n"
            "  --version        show the version\n",
        .run = CheckGame,
    },
    {
        .command = DbCommand::Lock,
        .name = "lock",
        .stopped = "lock stopped; the lock is let go",
        .options = kLockOptions,
        .operands = Operands::Directory,
        .least_files = 0,
        .most_files = 1,
        .check = nullptr,
        .usage = "usage: oskiver-db lock [--seconds N] [DIRECTORY]\n",
        .synopsis = "lock [--seconds N] [DIRECTORY]",
        .summary =
            "hold twsmf.dat's lock as a run does, to test\n"
            "from another machine that check sees it",
        .help =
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
            "  --version    show the version\n",
        .run = HoldGameLock,
    },
    {
        .command = DbCommand::Log,
        .name = "log",
        .stopped = "log stopped; the run's output is passed on no further",
        .options = kLogOptions,
        .operands = Operands::Directory,
        .least_files = 0,
        .most_files = 1,
        .check = nullptr,
        .usage = "usage: oskiver-db log [--to FILE] [--json] [DIRECTORY] < A-RUN'S-OUTPUT\n",
        .synopsis = "log [--to FILE] [--json] [DIRECTORY]",
        .summary =
            "pass a run's output on, with a dated line\n"
            "of what it posted",
        .help =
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
            "With --to, both are appended to FILE instead, which log opens itself as it\n"
            "opens every file (run as root, as the owner of DIRECTORY): created when\n"
            "missing, and in a directory that others can write never through a link\n"
            "or into a file that another user may have put there.  Where FILE is\n"
            "refused or cannot be written, they go to the standard output instead\n"
            "(cron mails it) and the exit code is 1.  A shell's redirection\n"
            "(>>oskiver.log) is opened by the shell, as root in root's crontab, and\n"
            "follows any link another user put in the log's place.\n"
            "\n"
            "  oskiver F:-4 I:MSGS.DAT 2>&1 | oskiver-db log --to oskiver.log\n"
            "\n"
            "  --to FILE    append the run's output and the dated line to FILE (named\n"
            "               from DIRECTORY, as the game's files are)\n"
            "  --json       the dated line as one JSON object (\"format\": 1) on a line\n"
            "  --help       show this help\n"
            "  --version    show the version\n",
        .run = LogRun,
    },
    {
        .command = DbCommand::Next,
        .name = "next",
        .stopped = "next stopped; nothing was written",
        .options = kNextOptions,
        .operands = Operands::RunWords,
        .least_files = 1,
        .most_files = kAnyNumber,
        .check = CheckNext,
        .usage =
            "usage: oskiver-db next [--at TIME] [--day [--every MINUTES]] [--json] F:SENDER "
            "I:DATABASE\n",
        .synopsis = "next [--at TIME] [--day] F:N I:DB",
        .summary = "show what a run would pick",
        .help =
            "\n"
            "Shows what a run of oskiver given the same words (F:SENDER I:DATABASE) in\n"
            "the current directory would pick, writing nothing: the message number and\n"
            "text, the recipient and the sender with their names.  The picks depend on\n"
            "the time of day a run starts at: the clock now, or TIME.\n"
            "\n"
            "  --at TIME        HH:MM:SS.hh (or HH:MM, HH:MM:SS), a date YYYY-MM-DD before\n"
            "                   it if wanted, in the same word or the one before (it\n"
            "                   changes only the date a post stores)\n"
            "  --day            the picks of a day of runs every 60 minutes (or MINUTES):\n"
            "                   at TIME and each time a whole number of them before or\n"
            "                   after it, from the first at or after midnight on (00:17 for\n"
            "                   --at 12:17), with repeats named\n"
            "  --every MINUTES  with --day: the minutes between runs, 1 to 1440 (default 60)\n"
            "  --json           one JSON document instead (\"format\": 1), for other programs\n"
            "  --help           show this help\n"
            "  --version        show the version\n",
        .run = ShowNextPicks,
    },
    {
        .command = DbCommand::Post,
        .name = "post",
        .stopped = "post stopped; twsmf.dat is left as it was",
        .options = kPostOptions,
        .operands = Operands::Words,
        .least_files = 1,
        .most_files = kAnyNumber,
        .check = CheckPost,
        .usage =
            "usage: oskiver-db post --to N|all --from M TEXT...\n"
            "       oskiver-db post --to N|all --from M --message K I:DATABASE\n",
        .synopsis = "post --to N|all --from M TEXT...",
        .summary = "post a chosen text (or --message K I:DB)",
        .help =
            "\n"
            "Appends one chosen message to twsmf.dat in the current directory, as a run\n"
            "of oskiver posts one: from player M to player N, stored with the date and\n"
            "time now.  The text is TEXT (the words joined by single blanks, at most 160\n"
            "characters of code page 437), or message K of the database named after I:.\n"
            "The file, its lock and its record are a run's, and so are its refusals.  A\n"
            "recipient that oskiver-db players does not list (players 2 to the player\n"
            "count) and a sender who is not a player of the game (1 to the player count)\n"
            "are refused.  With --to all the message goes to every player listed, the\n"
            "sender too, in one write of all the records with one date and time: a\n"
            "failure leaves none of them.\n"
            "\n"
            "  --to N       the recipient's player number (oskiver-db players shows them),\n"
            "               or all\n"
            "  --from M     the sender's player number\n"
            "  --message K  message K of the database instead of a text\n"
            "  --help       show this help\n"
            "  --version    show the version\n",
        .run = PostChosenMessage,
    },
};

}  // namespace

std::span<const DbCommandEntry> DbCommands() { return kCommands; }

const DbCommandEntry* FindDbCommand(std::string_view name) {
  const auto found =
      std::find_if(std::begin(kCommands), std::end(kCommands),
                   [name](const DbCommandEntry& entry) { return entry.name == name; });
  return found == std::end(kCommands) ? nullptr : &*found;
}

const DbCommandEntry* EntryOf(DbCommand command) {
  const auto found =
      std::find_if(std::begin(kCommands), std::end(kCommands),
                   [command](const DbCommandEntry& entry) { return entry.command == command; });
  return found == std::end(kCommands) ? nullptr : &*found;
}

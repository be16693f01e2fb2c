#include "db/run_log.h"

#include <array>
#include <cstdio>
#include <utility>

#include "common/run_error.h"
#include "common/shown_name.h"
#include "db/command_output.h"
#include "db/cp437_conversion.h"
#include "db/db_files.h"
#include "db/game_check.h"
#include "db/json_writer.h"
#include "db/log_file.h"
#include "db/player_listing.h"
#include "files/file_lookup.h"
#include "db/message_source.h"
#include "platform/directory_listing.h"
#include "platform/host_users.h"
#include "platform/host_file.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/text_streams.h"

namespace {

// The lines of a run's output that the log reads.
constexpr std::string_view kBanner = "Oskiver v1.00 - A Oskiver Generator For TradeWars 2002 1.03";
constexpr std::string_view kOpening = "Opening ";
constexpr std::string_view kForMessage = " for Oskiver #";
constexpr std::string_view kTo = "Sending Message To   :";
constexpr std::string_view kFrom = "Sending Message From :";
constexpr std::string_view kDone = "Done!";
constexpr std::string_view kRefusal = "Invalid Command Line! Please read the Instructions!!";
constexpr std::string_view kOpeningPlayers = "Opening Twdata.dat for # of players in game.....";
constexpr std::string_view kMessageCount = "Number of Messages defined in this database is ";
constexpr std::string_view kOpeningPosts = "Opening Twsmf.dat to stick in Message...";
constexpr std::string_view kReportMiddle = " in module OSKV     at address ";

/// The exit code of a run whose command line was refused.
constexpr int kRefusedRun = 2;

/// How much of the standard input is read and passed on at a time.
constexpr std::size_t kPiece = 64 * 1024;

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

/// An integer as a run shows it (a blank or "-", digits, a blank), the
/// blanks around it left out; nothing for any other text.
std::optional<std::int16_t> NumberShown(std::string_view text) {
  text = TrimmedBlanks(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 5) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  value = negative ? -value : value;
  if (value < -32768 || value > 32767) return std::nullopt;
  return static_cast<std::int16_t>(value);
}

bool IsHexWord(std::string_view text) {
  if (text.size() != 4) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

/// The message of a failure report's line ("MESSAGE in module OSKV     at
/// address SSSS:OOOO"); nothing for any other line.
std::optional<std::string_view> ReportMessage(std::string_view line) {
  // The address: 4 hexadecimal digits, a colon, 4 more.
  constexpr std::size_t kAddress = 9;
  if (line.size() < kReportMiddle.size() + kAddress + 1) return std::nullopt;
  const std::string_view address = line.substr(line.size() - kAddress);
  if (!IsHexWord(address.substr(0, 4)) || address[4] != ':' || !IsHexWord(address.substr(5))) {
    return std::nullopt;
  }
  const std::string_view head = line.substr(0, line.size() - kAddress);
  if (!head.ends_with(kReportMiddle)) return std::nullopt;
  return head.substr(0, head.size() - kReportMiddle.size());
}

/// Takes the number that `rest` holds, or, when it is empty, waits for it
/// on the next line.
void TakeNumber(RunOutputReader& reader, std::string_view rest, AwaitedNumber which,
                std::optional<std::int16_t>& into) {
  if (TrimmedBlanks(rest).empty()) {
    reader.awaited = which;
    return;
  }
  into = NumberShown(rest);
}

/// Reads one whole line of the output (its CR LF or LF left out).
void TakeLine(RunOutputReader& reader, std::string_view line, bool cut) {
  RunOutcome& outcome = reader.outcome;
  const AwaitedNumber awaited = std::exchange(reader.awaited, AwaitedNumber::None);
  if (!cut && line == kBanner) {
    // A run's banner: the line before it is the database's name, and what
    // came before belongs to no post of this run.
    RunOutcome fresh;
    fresh.empty = false;
    fresh.database = reader.previous;
    outcome = std::move(fresh);
    reader.after_banner = true;
  } else if (reader.after_banner && !cut) {
    switch (awaited) {
      case AwaitedNumber::Message: outcome.message = NumberShown(line); break;
      case AwaitedNumber::Recipient: outcome.recipient = NumberShown(line); break;
      case AwaitedNumber::Sender: outcome.sender = NumberShown(line); break;
      case AwaitedNumber::None:
        if (line == kOpeningPlayers) {
          outcome.stage = RunStage::Players;
        } else if (line.starts_with(kMessageCount)) {
          outcome.stage = RunStage::Messages;
        } else if (line == kOpeningPosts) {
          outcome.stage = RunStage::Posts;
        } else if (line.starts_with(kOpening)) {
          // The name in between may hold anything, the number is behind the
          // last " for Oskiver #".
          if (const std::size_t at = line.rfind(kForMessage); at != std::string_view::npos) {
            TakeNumber(reader, line.substr(at + kForMessage.size()), AwaitedNumber::Message,
                       outcome.message);
          }
        } else if (line.starts_with(kTo)) {
          TakeNumber(reader, line.substr(kTo.size()), AwaitedNumber::Recipient,
                     outcome.recipient);
        } else if (line.starts_with(kFrom)) {
          TakeNumber(reader, line.substr(kFrom.size()), AwaitedNumber::Sender, outcome.sender);
        }
        break;
    }
  }
  if (cut) {
    reader.previous.reset();
  } else {
    reader.previous = std::string(line);
  }
}

/// The line without the CR that ends it in a run's output.
std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

/// " (name)" of player `number`, or why there is none.
std::string NameOf(const PlayerList& players, int number) {
  const std::optional<std::string> name = ShownPlayerName(players, number);
  return name ? " (" + *name + ")" : std::string(" (no name in twdata.dat)");
}

}  // namespace

void ReadRunOutput(RunOutputReader& reader, std::string_view bytes) {
  if (!bytes.empty()) reader.outcome.empty = false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    if (!reader.line_cut) {
      const std::size_t room = kLongestKeptLine + 1 - reader.line.size();
      if (part.size() > room) {
        reader.line_cut = true;
        reader.line.clear();
      } else {
        reader.line += part;
      }
    }
    if (end == std::string_view::npos) return;
    TakeLine(reader, WithoutCr(reader.line), reader.line_cut);
    reader.line.clear();
    reader.line_cut = false;
    bytes.remove_prefix(end + 1);
  }
}

RunOutcome EndOfRunOutput(const RunOutputReader& read) {
  RunOutputReader reader = read;
  if (!reader.line.empty() || reader.line_cut) {
    TakeLine(reader, WithoutCr(reader.line), reader.line_cut);
  }
  RunOutcome outcome = std::move(reader.outcome);
  outcome.end = RunEnd::Untold;
  // The last line tells how the run ended: every end of a run writes its
  // own last.
  if (!reader.previous) return outcome;
  const std::string& last = *reader.previous;
  if (last == kDone && reader.after_banner) {
    outcome.end = RunEnd::Posted;
  } else if (const std::optional<std::string_view> message = ReportMessage(last)) {
    outcome.end = RunEnd::Failed;
    outcome.failure = FailureNumberOf(*message);
    outcome.report = last;
  } else if (last == kRefusal) {
    outcome.end = RunEnd::Refused;
  }
  return outcome;
}

int FailureNumberOf(std::string_view message) {
  const int unprintable = NumberOf(Failure::Unprintable);
  if (message == MessageOf(unprintable)) return unprintable;
  // Every number without a text of its own shows that of 255: the others
  // are told by their text.
  for (int number = 1; number < unprintable; ++number) {
    if (message == MessageOf(number)) return number;
  }
  return 0;
}

int ExitCodeOf(const RunOutcome& outcome) {
  switch (outcome.end) {
    case RunEnd::Posted: return kCommandDone;
    case RunEnd::Failed: return outcome.failure != 0 ? outcome.failure : kCommandFailed;
    case RunEnd::Refused: return kRefusedRun;
    case RunEnd::Untold: break;
  }
  return kCommandFailed;
}

std::string LogTimestamp(const Date& date, const TimeOfDay& time) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month,
                date.day, time.hour, time.minute, time.second);
  return text;
}

std::optional<std::string> FailedFile(const RunOutcome& outcome) {
  const std::string database = outcome.database ? ShownName(*outcome.database) : "the database";
  const int failure = outcome.failure;
  // The sender, read with the players and again for the post, fails with no
  // file: as a number too large, or as no number.
  if (failure == NumberOf(Failure::Overflow) || failure == NumberOf(Failure::TypeMismatch)) {
    return std::nullopt;
  }
  switch (outcome.stage) {
    case RunStage::Start: return std::nullopt;
    case RunStage::Players: {
      // The players and the database's count come between these lines: a
      // missing file is the first of the two that is missing.
      // Not one whole message: only the database fails so.
      if (failure == NumberOf(Failure::DiskReadError)) return database;
      if (failure == NumberOf(Failure::FileNotFound)) {
        std::optional<std::string> found;
        host::HeldDirectory here;
        if (host::OpenStartDirectory(0, false, here.directory) == host::Fault::None &&
            host::FindEntry(here.directory, "twdata.dat", found) == host::Fault::None) {
          return found ? database : std::string("twdata.dat");
        }
      }
      return "twdata.dat or " + database;
    }
    case RunStage::Messages:
      // The message is read, then twsmf.dat opened: a read that the device
      // fails is the database's; the opening's failures are twsmf.dat's.
      if (failure == NumberOf(Failure::DeviceIoError) ||
          failure == NumberOf(Failure::DiskMediaError)) {
        return database;
      }
      return std::string("twsmf.dat");
    case RunStage::Posts: return std::string("twsmf.dat");
  }
  return std::nullopt;
}

std::optional<std::string> FailedFileFix(const RunOutcome& outcome) {
  const std::optional<std::string> file = FailedFile(outcome);
  if (!file) return std::nullopt;
  if (*file == "twdata.dat") return CheckFix(CheckedFile::Players, {});
  if (*file == "twsmf.dat") return CheckFix(CheckedFile::Messages, {});
  if (outcome.database && *file == ShownName(*outcome.database)) {
    return CheckFix(CheckedFile::Database, *outcome.database);
  }
  return std::nullopt;
}

std::string LogLine(std::string_view timestamp, const RunOutcome& outcome,
                     const PostLookup& lookup) {
  std::string line(timestamp);
  switch (outcome.end) {
    case RunEnd::Posted: {
      if (!outcome.message || !outcome.recipient || !outcome.sender) {
        line += " posted, but its output does not show which message it posted to whom";
        break;
      }
      line += " posted message " + std::to_string(*outcome.message);
      line += " to " + std::to_string(*outcome.recipient);
      if (lookup.players) line += NameOf(*lookup.players, *outcome.recipient);
      line += " from " + std::to_string(*outcome.sender);
      if (lookup.players) {
        line += NameOf(*lookup.players, *outcome.sender);
      } else {
        line += " (no names: " + lookup.no_names + ")";
      }
      if (!lookup.text) {
        line += "; text unknown: " + lookup.no_text;
      } else if (const std::string text = ShownCp437(*lookup.text); text.empty()) {
        line += ": a blank message";
      } else {
        line += ": " + text;
      }
      break;
    }
    case RunEnd::Failed:
      if (outcome.failure != 0) {
        line += " failed with " + std::to_string(outcome.failure) + " " +
                Quoted(MessageOf(outcome.failure));
        if (const std::optional<std::string> file = FailedFile(outcome)) line += " on " + *file;
        line += ": " + outcome.report;
        if (lookup.fix) line += "; " + *lookup.fix;
      } else {
        line += " failed with a report that no run of this oskiver gives: " +
                ShownName(outcome.report);
      }
      break;
    case RunEnd::Refused:
      line += " refused its command line, which names no database after I:";
      break;
    case RunEnd::Untold:
      line += outcome.empty
                  ? " ended without any output (a run that did not start, or was stopped at once?)"
                  : " ended without a post or a failure report (a run stopped before its end?)";
      break;
  }
  return line;
}

std::string LogJson(std::string_view timestamp, const RunOutcome& outcome,
                    const PostLookup& lookup, std::string_view unread) {
  JsonWriter json;
  json.BeginObject();
  json.Member("format", 1);
  json.Member("at", timestamp);
  if (!unread.empty()) {
    json.Member("outcome", "unread");
    json.Member("exit_code", kCommandFailed);
    json.Member("error", unread);
    json.EndObject();
    return json.Take();
  }
  json.Member("exit_code", ExitCodeOf(outcome));
  switch (outcome.end) {
    case RunEnd::Posted: {
      json.Member("outcome", "posted");
      const auto number = [&json](std::string_view name, std::optional<std::int16_t> value) {
        json.Key(name);
        if (value) {
          json.Number(*value);
        } else {
          json.Null();
        }
      };
      const auto name = [&json, &lookup](std::string_view key, std::optional<std::int16_t> value) {
        json.MemberOrNull(key, lookup.players && value ? ShownPlayerName(*lookup.players, *value)
                                                       : std::nullopt);
      };
      number("message", outcome.message);
      number("recipient", outcome.recipient);
      name("recipient_name", outcome.recipient);
      number("sender", outcome.sender);
      name("sender_name", outcome.sender);
      json.MemberOrNull("text", lookup.text ? std::optional<std::string>(ShownCp437(*lookup.text))
                                            : std::nullopt);
      // Why the names or the text are missing, as the dated line says it.
      const bool told = outcome.message && outcome.recipient && outcome.sender;
      json.MemberOrNull("no_names", told && !lookup.players
                                        ? std::optional<std::string>(lookup.no_names)
                                        : std::nullopt);
      json.MemberOrNull("no_text", told && !lookup.text
                                       ? std::optional<std::string>(lookup.no_text)
                                       : std::nullopt);
      break;
    }
    case RunEnd::Failed:
      json.Member("outcome", "failed");
      json.Member("failure", outcome.failure);
      json.MemberOrNull("failure_message",
                        outcome.failure != 0 ? std::optional<std::string>(MessageOf(outcome.failure))
                                             : std::nullopt);
      json.MemberOrNull("file", outcome.failure != 0 ? FailedFile(outcome) : std::nullopt);
      json.Member("report", outcome.report);
      json.MemberOrNull("fix", lookup.fix);
      break;
    case RunEnd::Refused:
      json.Member("outcome", "refused");
      break;
    case RunEnd::Untold:
      json.Member("outcome", "untold");
      json.MemberBool("empty", outcome.empty);
      break;
  }
  json.EndObject();
  return json.Take();
}

namespace {

/// The local date and time now, read so that both belong to one moment
/// also at midnight.
std::string TimestampNow() {
  try {
    const Date before = ReadDate();
    TimeOfDay time = ReadTimeOfDay();
    const Date after = ReadDate();
    if (before.day != after.day || before.month != after.month || before.year != after.year) {
      time = ReadTimeOfDay();
    }
    return LogTimestamp(after, time);
  } catch (const RunError&) {
    return "(the clock cannot be read)";
  }
}

/// Message `number` of the database a run named `name`, found as the run
/// found it (the DOS name rules, every part in any letter case, from the
/// current directory); gives the reason when it cannot be had.
std::string ReadPostedText(const std::string& name, std::int16_t number, std::string& text) {
  const std::string shown = "the database " + ShownName(name);
  FileLocation location;
  try {
    location = LocateFile(name);
  } catch (const RunError& error) {
    return shown + " cannot be found: " + std::to_string(error.number) + " " +
           Quoted(MessageOf(error.number));
  }
  if (location.device) return shown + " names a device";
  if (!location.found) return "no " + ShownName(name) + " in the game directory (in any letter case)";
  RecordInput file;
  if (std::string error = OpenRecordFileIn(location.held.directory, *location.found, file);
      !error.empty()) {
    return error;
  }
  const auto width = static_cast<std::int64_t>(kMessageWidth);
  const std::int64_t count = file.size / width;
  std::string error;
  if (number < 1 || number > count) {
    error = shown + " holds " + std::to_string(count) + " messages now";
  } else {
    text.resize(kMessageWidth);
    error = ReadRecords(file, (number - 1) * width, text.data(), text.size());
  }
  CloseRecordFile(file);
  return error;
}

/// The names and the text of the run's post, from the game's files in the
/// current directory; `refused` tells why none can be looked at.
PostLookup LookUpPost(const RunOutcome& outcome, const std::string& refused,
                      PlayerList& players) {
  PostLookup lookup;
  if (!refused.empty()) {
    lookup.no_names = refused;
    lookup.no_text = refused;
    return lookup;
  }
  bool missing = false;
  std::string found;
  lookup.no_names = ReadPlayersBeside("twdata.dat", players, missing, found);
  if (lookup.no_names.empty()) lookup.players = &players;
  if (!outcome.database) {
    lookup.no_text = "the output does not show the database's name";
  } else if (std::string text; (lookup.no_text = ReadPostedText(*outcome.database,
                                                                *outcome.message, text))
                                   .empty()) {
    lookup.text = std::move(text);
  }
  return lookup;
}

}  // namespace

namespace {

/// Where the run's output and the dated line go: the file of --to while it
/// takes them, otherwise the standard output.
struct LogOutput {
  LogFile file;
  bool to_file = false;
  bool file_failed = false;  ///< --to's file refused or failed: exit code 1
};

/// Tells why --to's file takes nothing more, and sends the rest to the
/// standard output.
void FallBack(LogOutput& output, const std::string& error) {
  FailCommand(error + "; the run's output and the dated line go to the standard output instead");
  output.to_file = false;
  output.file_failed = true;
}

/// Passes `bytes` on; false when the standard output takes them not.
bool PassOn(LogOutput& output, std::string_view bytes) {
  if (output.to_file) {
    const std::string error = AppendToLogFile(output.file, bytes);
    if (error.empty()) return true;
    FallBack(output, error);
  }
  return WriteAll(1, bytes);
}

}  // namespace

int LogRun(const DbInvocation& invocation) {
  // A closed standard stream is filled, so that no file takes its place, and
  // a reader that has gone makes a write fail rather than end the command.
  if (!PrepareProcess()) return FailCommand("a closed standard stream cannot be opened");
  const std::string directory = invocation.files.empty() ? "." : invocation.files[0];
  // Why the game's files cannot be looked at; the run's output is passed on
  // all the same.
  std::string refused = EnterDirectory(directory);
  if (refused.empty()) refused = ActAsOwnerOfDirectoryOf("twdata.dat");
  // --to's file is named from the game directory, as its files are, and
  // opened as the user log acts as there.
  LogOutput output;
  if (invocation.log_file) {
    const std::string unopened = OpenLogFile(*invocation.log_file, output.file);
    output.to_file = unopened.empty();
    if (!unopened.empty()) FallBack(output, unopened);
  }

  RunOutputReader reader;
  std::string piece(kPiece, '\0');
  std::string unread;
  const host::File input = host::StandardInput();
  for (;;) {
    std::size_t got = 0;
    if (const host::Fault fault = host::ReadNext(
            input, reinterpret_cast<std::uint8_t*>(piece.data()), piece.size(), got);
        fault != host::Fault::None) {
      unread = fault.words;
      break;
    }
    if (got == 0) break;
    const std::string_view bytes(piece.data(), got);
    if (!PassOn(output, bytes)) {
      return FailCommand("cannot write the standard output: " + WriteFailureText() +
                         "; the run's output is passed on no further");
    }
    ReadRunOutput(reader, bytes);
  }
  const std::string timestamp = TimestampNow();
  const RunOutcome outcome = EndOfRunOutput(reader);

  std::string line;
  int exit_code = ExitCodeOf(outcome);
  if (!unread.empty()) {
    line = invocation.json
               ? LogJson(timestamp, outcome, PostLookup{}, unread)
               : timestamp + " the run's output could not be read to its end: " + unread;
    exit_code = kCommandFailed;
  } else {
    PlayerList players;
    PostLookup lookup = outcome.end == RunEnd::Posted && outcome.message
                            ? LookUpPost(outcome, refused, players)
                            : PostLookup{};
    // The fix is check's, looked for as the user log acts as in the game
    // directory; none where log cannot look there.
    if (outcome.end == RunEnd::Failed && outcome.failure != 0 && refused.empty()) {
      lookup.fix = FailedFileFix(outcome);
    }
    line = invocation.json ? LogJson(timestamp, outcome, lookup, {})
                           : LogLine(timestamp, outcome, lookup);
  }
  line += kHostLineEnd;
  if (output.to_file) {
    if (std::string error = AppendToLogFile(output.file, line); !error.empty()) {
      FallBack(output, error);
    } else if (error = CloseLogFile(output.file); !error.empty()) {
      // What the file may have lost cannot be had again: the failure is told.
      FailCommand(error);
      output.file_failed = true;
    }
  }
  if (!output.to_file && !WriteText(stdout, line)) {
    return FailCommand("cannot write the standard output: " + WriteFailureText());
  }
  if (!unread.empty()) FailCommand("cannot read the standard input: " + unread);
  return output.file_failed ? kCommandFailed : exit_code;
}

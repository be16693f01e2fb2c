#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_command_line.h"
#include "files/player_count.h"
#include "platform/clock.h"

/// How a run of oskiver ended, as its output tells it by its last line.
enum class RunEnd {
  Posted,   ///< "Done!" after the banner: the post was written
  Failed,   ///< a failure report
  Refused,  ///< the refusal of a command line without "I:"
  Untold,   ///< neither: the output stops before the run's end, or is empty
};

/// How far a run came, as the step lines of its output tell it.
enum class RunStage {
  Start,     ///< before "Opening Twdata.dat": the banner at most
  Players,   ///< "Opening Twdata.dat ...": the players, the sender, the database's count
  Messages,  ///< the database's count shown: the message read, twsmf.dat opened
  Posts,     ///< "Opening Twsmf.dat ...": the post written
};

/// What a run's output tells of the run: how it ended, and what it showed
/// on the way to the end.
struct RunOutcome {
  RunStage stage = RunStage::Start;
  RunEnd end = RunEnd::Untold;
  /// The database name as the run read it after "I:", from the line before
  /// its banner; nothing without a banner, or for a line too long to keep.
  std::optional<std::string> database;
  std::optional<std::int16_t> message;    ///< the message number the run picked
  std::optional<std::int16_t> recipient;  ///< "Sending Message To"
  std::optional<std::int16_t> sender;     ///< "Sending Message From"
  int failure = 0;     ///< Failed: the failure number; 0 for a message no run reports
  std::string report;  ///< Failed: the report's line, without its line end
  bool empty = true;   ///< no byte came at all
};

/// The longest line of a run's output that the reading keeps: a database
/// name as long as a command line can make it.  A longer line is known to be
/// one, and matches nothing.
inline constexpr std::size_t kLongestKeptLine = 256 * 1024;

/// Which number the next line holds: the fit rule of a run's output puts a
/// number that no longer fits its line on a line of its own.
enum class AwaitedNumber { None, Message, Recipient, Sender };

/// The reading of a run's output as it comes, piece by piece: the line being
/// read and the last whole one are kept, never the whole output.
struct RunOutputReader {
  std::string line;             ///< the line being read, up to kLongestKeptLine bytes
  bool line_cut = false;        ///< it was longer than that
  std::optional<std::string> previous;  ///< the last whole line; nothing when cut or none
  bool after_banner = false;    ///< the banner of a run has been read
  AwaitedNumber awaited = AwaitedNumber::None;
  RunOutcome outcome;           ///< what the lines read so far told
};

/// Reads the next bytes of a run's output: lines end with LF, a CR before
/// it dropped.
void ReadRunOutput(RunOutputReader& reader, std::string_view bytes);

/// What the whole output told, once it has ended; a last line without its
/// line end counts as a line.
RunOutcome EndOfRunOutput(const RunOutputReader& reader);

/// The failure number of a report's message text, as a run gives it; 0 for
/// a text that no failure of a run has.
int FailureNumberOf(std::string_view message);

/// The exit code of the run as its output tells it: 0 for a post, the
/// failure's number, 2 for the refused command line, 1 when it tells none.
int ExitCodeOf(const RunOutcome& outcome);

/// A moment of the local clock as the log shows it: "YYYY-MM-DD HH:MM:SS".
std::string LogTimestamp(const Date& date, const TimeOfDay& time);

/// What the log found of a post in the game's files.
struct PostLookup {
  const PlayerList* players = nullptr;  ///< the game's players; nothing when unread
  std::string no_names;                 ///< why there are none
  std::optional<std::string> text;      ///< the message's codes, as the database holds them
  std::string no_text;                  ///< why there are none
  /// A failed run: the fix check gives for the file the run failed on,
  /// where it gives one.
  std::optional<std::string> fix;
};

/// The dated line that tells what the run did, without its line end: the
/// moment, then for a post the message number, the recipient and the sender
/// with their names and the text (code page 437 shown in UTF-8), or why they
/// are missing; for a failure its number, its message and the report; for a
/// refusal or an output that tells neither, that.  No control code is in it.
std::string LogLine(std::string_view timestamp, const RunOutcome& outcome,
                     const PostLookup& lookup);

/// The dated line as one JSON object (log --json), without its line end:
/// "format" 1, the moment, the run's exit code and its outcome ("posted",
/// "failed", "refused", "untold", or "unread" with the error of a standard
/// input that could not be read to its end); for a post the message
/// number, the recipient and the sender with their names and the text (null
/// where unknown, with why), for a failure its number, message, file, report
/// and fix (null where there is none).
std::string LogJson(std::string_view timestamp, const RunOutcome& outcome,
                    const PostLookup& lookup, std::string_view unread);

/// The file a failed run was using when it failed, as its stage and its
/// failure tell it and as the game directory (the current one) shows it:
/// twdata.dat, the database, twsmf.dat, or both of the first two where the
/// output cannot tell them apart; nothing for a failure of no file (the
/// sender) or a run that failed before its files.
std::optional<std::string> FailedFile(const RunOutcome& outcome);

/// The fix check gives for the file a failed run was using (FailedFile), as
/// the game directory (the current one) shows it now; nothing where check
/// gives none or the file is not known.
std::optional<std::string> FailedFileFix(const RunOutcome& outcome);

/// oskiver-db log [DIRECTORY]: passes the run's output from the standard
/// input to the standard output as it comes, then writes the dated line;
/// gives the run's exit code as its output tells it.
int LogRun(const DbInvocation& invocation);

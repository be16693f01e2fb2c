#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_command_line.h"
#include "files/player_count.h"
#include "platform/clock.h"

/// What a run's picks are drawn from: the player count of twdata.dat, the
/// message count of the database and the value of the sender text.
struct PickInputs {
  std::int16_t player_count = 1;
  std::int16_t message_count = 0;
  double sender_value = 0;
};

/// The picks of a run whose every clock reading gives one moment, and the
/// time its record stores.
struct RunPicks {
  TimeOfDay moment;
  std::int16_t recipient = 0;
  std::int16_t message_number = 0;
  std::int16_t sender = 0;
  std::string time_text;  ///< the record's time, as TimeText gives it
};

/// The picks of a run at `moment`, made by the run's own picks in the run's
/// order: the recipient, the message number, the sender.  A sender value
/// that cannot be made a 16-bit integer fails with Overflow, as in a run.
RunPicks PicksAt(const PickInputs& inputs, const TimeOfDay& moment);

/// The moments of a day's runs every `every_minutes` minutes that fall on
/// `moment`'s place in that cycle: every time from 00:00:00.00 to
/// 23:59:59.99 that lies a whole number of cycles from it, earliest first.
std::vector<TimeOfDay> DayMoments(const TimeOfDay& moment, int every_minutes);

/// A moment as "HH:MM:SS.hh".
std::string MomentText(const TimeOfDay& moment);

/// How a run of a day's list repeats an earlier one.
enum class RepeatKind {
  None,     ///< a message no earlier run of the list posts
  Message,  ///< the message of an earlier run, to or from another player
  Post,     ///< the message, recipient and sender of an earlier run
};

/// The earlier run that a run repeats, and how: the first earlier run with
/// the same post, else the first with the same message.
struct Repeat {
  RepeatKind kind = RepeatKind::None;
  std::size_t earlier = 0;  ///< its index in the list, for a repeat
};

/// The repeat of each run of the list, in the list's order.
std::vector<Repeat> FindRepeats(const std::vector<RunPicks>& runs);

/// The name twdata.dat gives player `number` as a run reads it (code page
/// 437 shown in UTF-8), or nothing for a number without a name there: 0,
/// player 1, any number beyond the player count.
std::optional<std::string> PlayerName(const PlayerList& players, std::int16_t number);

/// A player number with its name, or with why it has none.
std::string PlayerWords(const PlayerList& players, std::int16_t number);

/// What next shows of one run: its words, the moment, the message, the
/// recipient and the sender, and the time and date its record stores.
struct PreviewSetting {
  std::string command_line;  ///< the run's words as it takes them
  TimeOfDay moment;
  Date date;
  bool clock_now = false;    ///< the moment is the clock's, not --at's
  int every_minutes = 60;    ///< for a day's list
};

/// One run's preview; `message` is the text of the message picked.
std::string PreviewText(const PreviewSetting& setting, const PlayerList& players,
                        std::int16_t message_count, const RunPicks& picks,
                        std::string_view message);

/// A day's list: one line a run, with its repeat named, then a count of the
/// messages posted and a note on the waits that change the picks;
/// `messages[i]` is the text of runs[i]'s message.
std::string DayText(const PreviewSetting& setting, const PlayerList& players,
                    std::int16_t message_count, const std::vector<RunPicks>& runs,
                    const std::vector<std::string>& messages);

/// The preview, and the day's list, as one JSON document each (next
/// --json): "format" 1, the run's words, the date, whether it is the clock
/// now, the date stored and the database's message count; then the picks
/// (the moment, the message number and text, the recipient and the sender
/// with their names or null, the time stored), for the day each run's with
/// the earlier run it repeats ("message" or "post"), or null.
std::string PreviewJson(const PreviewSetting& setting, const PlayerList& players,
                        std::int16_t message_count, const RunPicks& picks,
                        std::string_view message);
std::string DayJson(const PreviewSetting& setting, const PlayerList& players,
                    std::int16_t message_count, const std::vector<RunPicks>& runs,
                    const std::vector<std::string>& messages);

/// oskiver-db next: reads the game's files as a run does, writing nothing,
/// and shows what a run would pick; gives the exit code.
int ShowNextPicks(const DbInvocation& invocation);

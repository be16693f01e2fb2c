#include "db/db_files.h"
#include "db/pick_preview.h"

#include <cstdio>
#include <utility>

#include "common/failure.h"
#include "common/run_error.h"
#include "common/shown_name.h"
#include "db/command_output.h"
#include "db/cp437_conversion.h"
#include "db/json_writer.h"
#include "driver/command_line.h"
#include "driver/read_number.h"
#include "files/data_file.h"
#include "files/message_database.h"
#include "files/post_record.h"
#include "platform/text_streams.h"
#include "platform/process.h"
#include "random/picks.h"
#include "random/random_source.h"

namespace {

constexpr int kHundredthsPerMinute = 60 * 100;
constexpr int kHundredthsPerDay = 24 * 60 * kHundredthsPerMinute;

/// The exit code of a command line that is wrong: oskiver-db's, and the
/// run's own for words without "I:".
constexpr int kWrongWords = 2;
static_assert(kWrongWords == kRefusedExitCode);

int HundredthsOf(const TimeOfDay& time) {
  return ((time.hour * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
}

TimeOfDay TimeAt(int hundredths) {
  TimeOfDay time;
  time.hundredths = hundredths % 100;
  time.second = hundredths / 100 % 60;
  time.minute = hundredths / kHundredthsPerMinute % 60;
  time.hour = hundredths / (60 * kHundredthsPerMinute);
  return time;
}

std::string DateWords(const Date& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

/// A run's failure as its report names it, with the exit code it ends with.
std::string RunFails(const RunError& error) {
  return "a run fails with " + std::to_string(error.number) + " \"" + MessageOf(error.number) +
         "\" (exit code " + std::to_string(error.number) + ")";
}

std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string ShownMessage(const MessageText& text) {
  return ShownCp437(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

/// A player's number, and the name when twdata.dat has one.
std::string NumberAndName(const PlayerList& players, std::int16_t number) {
  std::string words = std::to_string(number);
  if (const std::optional<std::string> name = PlayerName(players, number)) words += " " + *name;
  return words;
}

/// The run's words and the setting's moment, the first lines of both forms.
std::string Heading(const PreviewSetting& setting) {
  return "run        oskiver " + ShownName(setting.command_line) + "\n";
}

std::string ClockWords(const PreviewSetting& setting) {
  return setting.clock_now ? " (the clock now)" : "";
}

}  // namespace

RunPicks PicksAt(const PickInputs& inputs, const TimeOfDay& moment) {
  // The run's steps, each reading of the clock giving the moment.
  RandomSource source;
  RunPicks picks;
  picks.moment = moment;
  picks.recipient = PickRecipient(source, inputs.player_count, inputs.sender_value, moment);
  const auto range = static_cast<std::int16_t>(inputs.message_count + 1);
  picks.message_number = PickMessageNumber(source, range, moment);
  picks.sender = PickSender(source, inputs.player_count, inputs.sender_value);
  picks.time_text = TimeText(moment);
  return picks;
}

std::vector<TimeOfDay> DayMoments(const TimeOfDay& moment, int every_minutes) {
  const int cycle = every_minutes * kHundredthsPerMinute;
  std::vector<TimeOfDay> moments;
  for (int at = HundredthsOf(moment) % cycle; at < kHundredthsPerDay; at += cycle) {
    moments.push_back(TimeAt(at));
  }
  return moments;
}

std::string MomentText(const TimeOfDay& moment) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%02d", moment.hour, moment.minute,
                moment.second, moment.hundredths);
  return text;
}

std::vector<Repeat> FindRepeats(const std::vector<RunPicks>& runs) {
  std::vector<Repeat> repeats(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (runs[j].message_number != runs[i].message_number) continue;
      if (runs[j].recipient == runs[i].recipient && runs[j].sender == runs[i].sender) {
        repeats[i] = {RepeatKind::Post, j};
        break;
      }
      // The first earlier run of the same message, unless a later one is the
      // same post.
      if (repeats[i].kind == RepeatKind::None) repeats[i] = {RepeatKind::Message, j};
    }
  }
  return repeats;
}

std::optional<std::string> PlayerName(const PlayerList& players, std::int16_t number) {
  // names[i] is player i + 2's; a run reads no name of players 0 and 1.
  if (number < 2 || static_cast<std::size_t>(number - 2) >= players.names.size()) {
    return std::nullopt;
  }
  return ShownCp437(players.names[static_cast<std::size_t>(number - 2)]);
}

std::string PlayerWords(const PlayerList& players, std::int16_t number) {
  if (const std::optional<std::string> name = PlayerName(players, number)) {
    return std::to_string(number) + " " + (name->empty() ? std::string("(an empty name)") : *name);
  }
  if (number == 1) return "1 (player 1, whose name a run does not read)";
  return std::to_string(number) + " (no player of the game's " +
         std::to_string(players.count) + " has a name for it in twdata.dat)";
}

std::string PreviewText(const PreviewSetting& setting, const PlayerList& players,
                        std::int16_t message_count, const RunPicks& picks,
                        std::string_view message) {
  std::string text = Heading(setting);
  text += "at         " + MomentText(picks.moment) + " on " + DateWords(setting.date) +
          ClockWords(setting) + "\n";
  text += "message    " + std::to_string(picks.message_number) + " of " +
          std::to_string(message_count) + ": " + std::string(message) + "\n";
  text += "recipient  " + PlayerWords(players, picks.recipient) + "\n";
  text += "sender     " + PlayerWords(players, picks.sender) + "\n";
  text += "stored     time " + picks.time_text + ", date " +
          DateStamp(DateText(setting.date)) + "\n";
  return text;
}

std::string DayText(const PreviewSetting& setting, const PlayerList& players,
                    std::int16_t message_count, const std::vector<RunPicks>& runs,
                    const std::vector<std::string>& messages) {
  std::string text = Heading(setting);
  text += "runs       every " + std::to_string(setting.every_minutes) + " minutes from " +
          (runs.empty() ? std::string() : MomentText(runs.front().moment)) + " on " +
          DateWords(setting.date) + ClockWords(setting) + ", stored with the date " +
          DateStamp(DateText(setting.date)) + "\n";
  const std::vector<Repeat> repeats = FindRepeats(runs);
  std::size_t fresh = 0;
  std::size_t same_message = 0;
  std::size_t same_post = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const RunPicks& run = runs[i];
    text += MomentText(run.moment) + "  message " + std::to_string(run.message_number) +
            " to " + NumberAndName(players, run.recipient) + " from " +
            NumberAndName(players, run.sender);
    const Repeat& repeat = repeats[i];
    switch (repeat.kind) {
      case RepeatKind::None: ++fresh; break;
      case RepeatKind::Message:
        ++same_message;
        text += " (the same message as at " + MomentText(runs[repeat.earlier].moment) + ")";
        break;
      case RepeatKind::Post:
        ++same_post;
        text += " (the same post as at " + MomentText(runs[repeat.earlier].moment) + ")";
        break;
    }
    text += ": " + messages[i] + "\n";
  }
  text += Counted(runs.size(), "run", "runs") + ", " +
          Counted(fresh, "message", "different messages") + " of the " +
          std::to_string(message_count) + ": ";
  if (same_message + same_post == 0) {
    text += "no run posts the message of an earlier one\n";
  } else {
    text += Counted(same_message, "run posts", "runs post") +
            " the message of an earlier one to or from other players, " +
            Counted(same_post, "run", "runs") +
            " the same post as an earlier one (message, recipient and sender)\n";
  }
  text += "These are the picks of runs started at exactly these times, to the hundredth of a\n"
          "second.  A random wait before a run (sleep $(shuf ...) in a crontab line, a batch\n"
          "file's wait, systemd's RandomizedDelaySec) makes it pick from another time.\n";
  return text;
}

namespace {

/// The members of the run's words and the moment, the first of both JSON
/// forms.
void JsonHeading(JsonWriter& json, const PreviewSetting& setting) {
  json.Member("format", 1);
  json.Member("run", "oskiver " + ShownName(setting.command_line));
  json.Member("date", DateWords(setting.date));
  json.MemberBool("clock_now", setting.clock_now);
  json.Member("stored_date", DateStamp(DateText(setting.date)));
}

/// A run's picks as JSON members: the message number and text, the
/// recipient and the sender with their names (null where twdata.dat names
/// no one), the time stored.
void JsonPicks(JsonWriter& json, const PlayerList& players, const RunPicks& picks,
               std::string_view message) {
  json.Member("at", MomentText(picks.moment));
  json.Member("message", picks.message_number);
  json.Member("text", message);
  json.Member("recipient", picks.recipient);
  json.MemberOrNull("recipient_name", PlayerName(players, picks.recipient));
  json.Member("sender", picks.sender);
  json.MemberOrNull("sender_name", PlayerName(players, picks.sender));
  json.Member("stored_time", picks.time_text);
}

}  // namespace

std::string PreviewJson(const PreviewSetting& setting, const PlayerList& players,
                        std::int16_t message_count, const RunPicks& picks,
                        std::string_view message) {
  JsonWriter json;
  json.BeginObject();
  JsonHeading(json, setting);
  json.Member("message_count", message_count);
  JsonPicks(json, players, picks, message);
  json.EndObject();
  return json.Take() + "\n";
}

std::string DayJson(const PreviewSetting& setting, const PlayerList& players,
                    std::int16_t message_count, const std::vector<RunPicks>& runs,
                    const std::vector<std::string>& messages) {
  JsonWriter json;
  json.BeginObject();
  JsonHeading(json, setting);
  json.Member("message_count", message_count);
  json.Member("every_minutes", setting.every_minutes);
  json.Key("runs");
  json.BeginArray();
  const std::vector<Repeat> repeats = FindRepeats(runs);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    json.BeginObject();
    JsonPicks(json, players, runs[i], messages[i]);
    // The earlier run of the same message, or of the same post.
    const Repeat& repeat = repeats[i];
    json.Key("repeats");
    if (repeat.kind == RepeatKind::None) {
      json.Null();
    } else {
      json.BeginObject();
      json.Member("kind", repeat.kind == RepeatKind::Post ? "post" : "message");
      json.Member("at", MomentText(runs[repeat.earlier].moment));
      json.EndObject();
    }
    json.EndObject();
  }
  json.EndArray();
  json.EndObject();
  return json.Take() + "\n";
}

int ShowNextPicks(const DbInvocation& invocation) {
  // The run's words as its command tail gives them to it: joined by blanks.
  std::string words;
  for (const std::string& word : invocation.files) {
    if (!words.empty()) words += ' ';
    words += word;
  }
  PreviewSetting setting;
  setting.command_line = TakeCommandLine(words);
  setting.every_minutes = invocation.every;
  const std::string sender_text = TakeSender(setting.command_line);
  const std::optional<std::string> database = TakeDatabaseName(setting.command_line);
  if (!database) {
    WriteText(stderr, "oskiver-db: next: the words hold no I: and a database name: a run "
                      "refuses them (\"Invalid Command Line! Please read the Instructions!!\", "
                      "exit code 2) and picks nothing\n" + UsageLine(DbCommand::Next));
    return kWrongWords;
  }

  // Run by the superuser, a run takes the identity of the directory's owner
  // before it opens any file, and so does its preview.
  const OwnerSwitch identity = ActAsDirectoryOwner(".");
  if (!identity.Acting()) {
    std::string why = identity.refusal;
    if (why.empty()) {
      why = identity.seen ? "cannot take the identity of " + UserWords(UserOfId(identity.owner)) +
                                ", who owns the current directory"
                          : "cannot look at the current directory: " + identity.lookup;
    }
    return FailCommand(why + ": " + RunFails(FailureAt(Failure::PermissionDenied)));
  }
  WarnWhereOthersRename("twsmf.dat",
                        "; run by root, " + RunFails(FailureAt(Failure::PermissionDenied)));

  // The files are read in the run's order, each failure named as the run
  // would meet it.
  std::string step = "the clock";
  DataFile slot;
  PlayerList players;
  PickInputs inputs;
  std::vector<RunPicks> runs;
  std::vector<std::string> messages;
  try {
    if (invocation.at) {
      setting.moment = invocation.at->time;
      setting.date = invocation.at->date ? *invocation.at->date : ReadDate();
    } else {
      setting.moment = ReadTimeOfDay();
      setting.date = ReadDate();
      setting.clock_now = true;
    }
    step = "twdata.dat";
    players = OpenPlayerList(slot);
    inputs.player_count = players.count;
    step = "the sender '" + sender_text + "'";
    inputs.sender_value = ReadNumber(sender_text);
    Close(slot);
    step = "the database '" + *database + "'";
    inputs.message_count = CountMessages(slot, *database);
    const std::vector<TimeOfDay> moments =
        invocation.day ? DayMoments(setting.moment, invocation.every)
                       : std::vector<TimeOfDay>{setting.moment};
    for (const TimeOfDay& moment : moments) {
      step = "the sender '" + sender_text + "'";
      runs.push_back(PicksAt(inputs, moment));
      step = "the database '" + *database + "'";
      messages.push_back(ShownMessage(ReadMessage(slot, runs.back().message_number)));
    }
    Close(slot);
  } catch (const RunError& error) {
    Abandon(slot);
    return FailCommand(ShownName(step) + ": " + RunFails(error) + "; nothing was written");
  }
  if (!invocation.day) {
    return ShowOutput((invocation.json ? PreviewJson : PreviewText)(
        setting, players, inputs.message_count, runs.front(), messages.front()));
  }
  return ShowOutput((invocation.json ? DayJson : DayText)(setting, players, inputs.message_count,
                                                          runs, messages));
}

#include "db/chosen_post.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/ascii_text.h"
#include "common/run_error.h"
#include "common/shown_name.h"
#include "db/command_output.h"
#include "db/cp437_conversion.h"
#include "db/db_files.h"
#include "db/message_source.h"
#include "db/player_listing.h"
#include "driver/command_line.h"
#include "files/data_file.h"
#include "files/game_message_file.h"
#include "files/post_record.h"
#include "platform/clock.h"
#include "platform/host_file.h"
#include "platform/host_users.h"
#include "platform/text_streams.h"

namespace {

constexpr int kUsageExit = 2;
constexpr std::string_view kNothingPosted = "nothing was posted";

/// What the post is doing with the slot, for the words of a failure met.
enum class Step { Players, Messages, OpenPosts, Append, ClosePosts };

/// The words of a failure the slot raised: the step and its file, the
/// failure as a run's report names it, the host's words where a host call
/// failed, and what became of twsmf.dat.
std::string FailureWords(Step step, const std::string& file, const RunError& error,
                         const std::string& host_words, const std::string& outcome, bool all,
                         const std::string& fix) {
  const int number = error.number;
  std::string doing;
  switch (step) {
    case Step::Players: doing = "read the players of " + file; break;
    case Step::Messages: doing = "read the messages of " + file; break;
    case Step::OpenPosts: doing = "open " + file; break;
    case Step::Append: doing = "write the post" + std::string(all ? "s" : "") + " to " + file; break;
    case Step::ClosePosts: doing = "close " + file + " after the post"; break;
  }
  std::string words = "cannot " + doing + ": " + std::to_string(number) + " \"" +
                      MessageOf(number) + "\", as a run fails";
  // Failures the slot meets in what it read rather than in a host call.
  if (number == NumberOf(Failure::BadRecordNumber)) {
    if (step == Step::Players) words += " (players 2 to 260 all have names and the list does not end)";
    if (step == Step::Messages) words += " (32767 messages or more)";
    if (step == Step::Append) {
      words += all ? " (no record number is left below 32768 for every post)"
                   : " (32767 posts or more: no record number is left)";
    }
  } else if (number == NumberOf(Failure::DiskReadError) && step == Step::Messages) {
    words += " (not one whole message of 160 bytes)";
  } else if (number != NumberOf(Failure::DiskFull) && !host_words.empty()) {
    words += " (" + host_words + ")";
  }
  if (number == NumberOf(Failure::PermissionDenied) &&
      (step == Step::Players || step == Step::Messages || step == Step::OpenPosts)) {
    words += ": another program may hold it locked, which a run waits 5 seconds for";
  }
  if (!fix.empty()) words += "; " + fix;
  return words + "; " + outcome;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return joined;
}

std::string PlayerCountWords(const PlayerList& players) {
  return "player count " + std::to_string(players.count) + " in twdata.dat";
}

/// Why the post may not write twsmf.dat, where check names it, and check's
/// fix: a file that is not the directory owner's, whom a run by root acts
/// as, is given back to that user.
struct UnwritableWhy {
  std::string owner;  ///< ": it belongs to ..., not to ..., the directory's owner"
  std::string fix;    ///< "give it back with: chown ..."
};

/// Nothing where the host has no owners or the file is the owner's.
UnwritableWhy WhyUnwritable(const DataFile& slot) {
  if (host::kDriveLetters) return {};
  host::FileStatus status;
  host::HeldDirectory here;
  if (host::StatusOf(slot.handle.file, status) != host::Fault::None ||
      host::OpenStartDirectory(0, false, here.directory) != host::Fault::None) {
    return {};
  }
  const std::optional<HostUser> owner = OwnerOf(here.directory);
  if (!owner || owner->id == status.owner) return {};
  return {": it belongs to " + UserWords(UserOfId(status.owner)) + ", not to " +
              UserWords(*owner) + ", the directory's owner",
          "give it back with: chown " + owner->name + " twsmf.dat"};
}

}  // namespace

ChosenText MakeChosenText(std::string_view text) {
  ChosenText chosen;
  const Cp437Conversion conversion = Utf8ToCp437(text);
  if (conversion.problem != Cp437Problem::None) {
    chosen.refusal = "the text: " + ConversionProblemText(conversion);
    return chosen;
  }
  // Blanks at the end are dropped as build drops them: the record is filled
  // with blanks anyway.
  const std::string_view codes = WithoutTrailingBlanks(conversion.codes);
  if (codes.empty()) {
    chosen.refusal = "the text is empty: there is nothing to post";
    return chosen;
  }
  if (codes.size() > kMessageWidth) {
    chosen.refusal = "the text has " + std::to_string(codes.size()) +
                     " characters, a message holds at most " + std::to_string(kMessageWidth);
    return chosen;
  }
  chosen.message.fill(' ');
  std::copy(codes.begin(), codes.end(), chosen.message.begin());
  return chosen;
}

std::string RecipientRefusal(int recipient, const PlayerList& players) {
  // The players listed are 2 to the player count; a run that counts fewer
  // than two of them still posts to player 2.
  const int last = std::max(2, static_cast<int>(players.count));
  if (recipient >= 2 && recipient <= last) return {};
  const std::string listed = last == 2 ? "the only recipient is player 2"
                                       : "the recipients are players 2 to " + std::to_string(last);
  return "--to " + std::to_string(recipient) + ": not a player oskiver-db players lists: " +
         listed + " (" + PlayerCountWords(players) + ")";
}

std::vector<int> AllRecipients(const PlayerList& players) {
  std::vector<int> recipients;
  for (int number = 2; number <= players.count; ++number) recipients.push_back(number);
  return recipients;
}

std::string SenderRefusal(int sender, const PlayerList& players) {
  // The count takes in player 1, whose name a run never reads, and the
  // players named from 2 on; player 0 is none of them.
  if (sender >= 1 && sender <= players.count) return {};
  const std::string players_are =
      players.count == 1 ? "the only player is 1"
                         : "the players are 1 to " + std::to_string(players.count);
  return "--from " + std::to_string(sender) + ": not a player of the game: " + players_are +
         " (" + PlayerCountWords(players) + ")";
}

std::string ShownPlayer(int number, const PlayerList& players) {
  std::string shown = std::to_string(number);
  const auto index = static_cast<std::size_t>(number - 2);
  if (number >= 2 && index < players.names.size()) {
    shown += " (" + ShownCp437(players.names[index]) + ")";
  }
  return shown;
}

std::string PostedLine(std::optional<std::int32_t> number, int recipient, int sender,
                       const PlayerList& players, const std::string& date_stamp,
                       const std::string& time_text) {
  // The number is where the record went, read back from the file; where the
  // file did not show it, the post stands without one rather than a guess.
  return "post " +
         (number ? std::to_string(*number)
                 : std::string("(twsmf.dat did not show where it went)")) +
         " to " + ShownPlayer(recipient, players) + " from " +
         ShownPlayer(sender, players) + " on " + ShownCp437(date_stamp) + " at " +
         ShownCp437(time_text);
}

int PostChosenMessage(const DbInvocation& invocation) {
  const std::string words = Joined(invocation.files);
  const int sender = invocation.from.value_or(0);

  // The message: the text given, or the database that message K is read
  // from, named as a run takes the name after "I:".
  ChosenText chosen;
  std::optional<std::string> database;
  if (invocation.message) {
    database = TakeDatabaseName(TakeCommandLine(words));
    if (!database) {
      WriteText(stderr, "oskiver-db: post: --message needs the database as a run is given it, "
                        "I:DATABASE\n" + UsageLine(DbCommand::Post));
      return kUsageExit;
    }
  } else {
    chosen = MakeChosenText(words);
    if (!chosen.refusal.empty()) {
      return FailCommand(chosen.refusal + "; " + std::string(kNothingPosted));
    }
  }

  // Run by root, the post acts as the owner of the game's directory, as a
  // run does, before any file is opened.
  if (const std::string error = ActAsOwnerOfDirectoryOf("twsmf.dat"); !error.empty()) {
    return FailCommand(error + "; " + std::string(kNothingPosted));
  }
  if (const std::string error = RootWriteRefusal("twsmf.dat"); !error.empty()) {
    return FailCommand(error + "; " + std::string(kNothingPosted));
  }

  // The game's files one after the other through the run's one slot, with
  // its opens, locks and checks: twdata.dat shared, the database shared,
  // twsmf.dat held alone while the record is appended.
  DataFile slot;
  Step step = Step::Players;
  std::string file = "twdata.dat";
  std::int64_t length_before = 0;
  try {
    Open(slot, "twdata.dat", 1, Sharing::Shared, Missing::Fail);
    const PlayerList players = ReadPlayerList(slot);
    Close(slot);
    // The recipients: the one named, or every player listed, in order.
    std::vector<int> recipients;
    if (invocation.to_all) {
      recipients = AllRecipients(players);
      if (recipients.empty()) {
        return FailCommand("--to all: twdata.dat names no player (" + PlayerCountWords(players) +
                           "); " + std::string(kNothingPosted));
      }
    } else {
      recipients.push_back(invocation.to.value_or(0));
      if (std::string refusal = RecipientRefusal(recipients[0], players); !refusal.empty()) {
        return FailCommand(refusal + "; " + std::string(kNothingPosted));
      }
    }
    if (std::string refusal = SenderRefusal(sender, players); !refusal.empty()) {
      return FailCommand(refusal + "; " + std::string(kNothingPosted));
    }

    std::string posted_from;
    if (database) {
      step = Step::Messages;
      file = ShownName(*database);
      const std::int16_t count = CountMessages(slot, *database);
      if (*invocation.message > static_cast<std::size_t>(count)) {
        Close(slot);
        return FailCommand("--message " + std::to_string(*invocation.message) + ": " + file +
                           " holds " + std::to_string(count) +
                           (count == 1 ? " message (1)" : " messages (1 to " +
                                                             std::to_string(count) + ")") +
                           "; " + std::string(kNothingPosted));
      }
      chosen.message = ReadMessage(slot, static_cast<std::int16_t>(*invocation.message));
      Close(slot);
      posted_from = ": message " + std::to_string(*invocation.message) + " of " + file;
    }

    step = Step::OpenPosts;
    file = "twsmf.dat";
    length_before = OpenGameMessageFile(slot);
    const std::string date_stamp = DateStamp(DateText(ReadDate()));
    const std::string time_text = TimeText(ReadTimeOfDay());
    step = Step::Append;
    // Every record with the one date and time, written at once.
    std::vector<PostRecord> records;
    for (const int recipient : recipients) {
      records.push_back(MakePostRecord(chosen.message, static_cast<std::int16_t>(recipient),
                                       static_cast<std::int16_t>(sender), time_text, date_stamp));
    }
    const std::optional<std::int32_t> first = AppendPosts(slot, length_before, records);
    step = Step::ClosePosts;
    Close(slot);
    // Each record's number from where the first went, read back from the
    // file; without it, none.
    std::string posted;
    for (std::size_t k = 0; k < recipients.size(); ++k) {
      const std::optional<std::int32_t> number =
          first ? std::optional<std::int32_t>(*first + static_cast<std::int32_t>(k)) : std::nullopt;
      posted += PostedLine(number, recipients[k], sender, players, date_stamp, time_text) +
                posted_from + "\n";
    }
    if (ShowOutput(posted) != kCommandDone) {
      // The posts stand: a failed output takes nothing back from twsmf.dat.
      posted.pop_back();
      return FailCommand(std::string(recipients.size() == 1 ? "twsmf.dat holds the post all the same: "
                                                            : "twsmf.dat holds the posts all the same:\n") +
                         posted);
    }
    return kCommandDone;
  } catch (const RunError& error) {
    std::string host_words = error.words;
    std::string fix;
    // A twsmf.dat that only reads is opened as a run opens it, and the
    // write then fails as a run's does; the host's words for that tell
    // nothing of the reason.
    if (step == Step::Append && slot.access == Access::ReadOnly) {
      host_words = "twsmf.dat can only be read";
      const UnwritableWhy why = WhyUnwritable(slot);
      host_words += why.owner;
      fix = why.fix;
    }
    // What became of twsmf.dat: the slot takes back a short write; a write
    // refused stores nothing.  Only a take-back that failed leaves part of
    // the record, which the file's length tells, or, when its last record
    // was only partly there, may tell.
    std::string outcome(kNothingPosted);
    if (step == Step::Append && slot.written && error.number != NumberOf(Failure::DiskFull)) {
      std::int64_t length_after = -1;
      try {
        length_after = Length(slot);
      } catch (const RunError&) {
      }
      // Part of the posts went in, and the file did not show where: it was
      // left as it is rather than cut at a guess, which could take others.
      if (slot.lost_place || length_after != length_before ||
          length_before % kPostRecordLength != 0) {
        outcome = invocation.to_all ? "twsmf.dat may hold part of the posts"
                                    : "twsmf.dat may hold part of the post";
      }
    }
    if (step == Step::ClosePosts) {
      outcome = invocation.to_all ? "the posts were written but may not be in twsmf.dat"
                                  : "the post was written but may not be in twsmf.dat";
    }
    Abandon(slot);
    return FailCommand(FailureWords(step, file, error, host_words, outcome, invocation.to_all, fix));
  }
}

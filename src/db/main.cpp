// oskiver-db: the sysop's side of oskiver.  Builds a message database from a
// text file, lists a database, and shows the posts of the game's twsmf.dat.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/memory_reserve.h"
#include "common/run_error.h"
#include "db/chosen_post.h"
#include "db/command_output.h"
#include "db/database_build.h"
#include "db/database_export.h"
#include "db/database_listing.h"
#include "db/database_name.h"
#include "db/db_command_line.h"
#include "db/db_files.h"
#include "platform/text_streams.h"
#include "db/game_check.h"
#include "db/game_lock.h"
#include "db/message_source.h"
#include "db/pick_preview.h"
#include "db/player_listing.h"
#include "db/post_listing.h"
#include "db/run_log.h"
#include "common/shown_name.h"
#include "files/post_record.h"
#include "version.h"

namespace {

constexpr int kUsage = 2;

/// How many records a listing reads at a time: the memory a command takes
/// stays the same whatever the size of its file.
constexpr std::size_t kRecordsAtATime = 256;

/// What the run is doing, for the words of a failure that no step foresaw.
std::string_view g_doing = "nothing was done";

void Say(std::FILE* stream, std::string_view text) { WriteText(stream, text); }

/// Shows the records of `file` from index `first` on, `width` bytes each,
/// kRecordsAtATime at a time, each piece written before the next is read;
/// `shown` makes the text of a piece from the number of its first record.
template <class Listing>
int ShowRecords(RecordInput& file, std::size_t width, std::int64_t first, Listing shown) {
  const auto record = static_cast<std::int64_t>(width);
  const std::int64_t count = file.size / record;
  std::string records;
  for (std::int64_t k = first; k < count;) {
    const std::int64_t take = std::min<std::int64_t>(count - k, kRecordsAtATime);
    records.resize(static_cast<std::size_t>(take) * width);
    if (std::string error = ReadRecords(file, k * record, records.data(), records.size());
        !error.empty()) {
      return FailCommand(error);
    }
    if (ShowOutput(shown(k + 1, records)) != kCommandDone) return kCommandFailed;
    k += take;
  }
  return kCommandDone;
}

int List(const DbInvocation& invocation) {
  const std::string& path = invocation.files[0];
  if (std::string error = ActAsOwnerOfDirectoryOf(path); !error.empty()) return FailCommand(error);
  WarnWhereOthersRename(path);
  RecordInput file;
  if (std::string error = OpenRecordFile(path, file); !error.empty()) return FailCommand(error);
  int result = ShowRecords(file, kMessageWidth, 0, ListedMessages);
  if (result == kCommandDone) result = ShowOutput(DatabaseListingEnd(file.size, ShownName(file.name)));
  CloseRecordFile(file);
  return result;
}

int Posts(const DbInvocation& invocation) {
  const std::string path = invocation.files.empty() ? "twsmf.dat" : invocation.files[0];
  if (std::string error = ActAsOwnerOfDirectoryOf(path); !error.empty()) return FailCommand(error);
  WarnWhereOthersRename(path);
  RecordInput file;
  if (std::string error = invocation.files.empty() ? OpenGameMessageFile(file)
                                                   : OpenRecordFile(path, file);
      !error.empty()) {
    return FailCommand(error);
  }
  // The players' names beside their numbers, from the twdata.dat beside the
  // file; without one, the numbers alone.
  PlayerList players;
  bool no_player_file = false;
  std::string player_file;
  const std::string unnamed = ReadPlayersBeside(path, players, no_player_file, player_file);
  const PlayerList* names = unnamed.empty() ? &players : nullptr;
  const std::int64_t first = FirstShownPost(file.size, invocation.last);
  int result = ShowRecords(file, kPostRecordLength, first,
                           [names](std::int64_t number, std::string_view records) {
                             return ShownPosts(number, records, names);
                           });
  if (result == kCommandDone) {
    std::string end = PostListingEnd(file.size, first, ShownName(file.name));
    if (!unnamed.empty() && !no_player_file) end += "no names shown: " + unnamed + "\n";
    result = ShowOutput(end);
  }
  CloseRecordFile(file);
  return result;
}

int Run(int argc, char** argv) {
  const std::vector<std::string> words = CommandArguments(argc, argv);
  std::vector<std::string_view> arguments(words.begin(), words.end());
  const DbInvocation invocation = ReadDbCommandLine(arguments);

  if (!invocation.usage_error.empty()) {
    Say(stderr, "oskiver-db: " + ShownName(invocation.usage_error) + "\n" +
                    UsageLine(invocation.command));
    return kUsage;
  }
  if (invocation.help) return ShowOutput(HelpText(invocation.command));
  if (invocation.version) return ShowOutput(std::string("oskiver-db ") + kProgramVersion + "\n");

  switch (invocation.command) {
    case DbCommand::Build:
      g_doing = "build stopped; the database is left as it was";
      return BuildDatabase(invocation);
    case DbCommand::List:
      g_doing = "list stopped";
      return List(invocation);
    case DbCommand::Posts:
      g_doing = "posts stopped";
      return Posts(invocation);
    case DbCommand::Players:
      g_doing = "players stopped";
      return ShowPlayers(invocation);
    case DbCommand::Export:
      g_doing = "export stopped";
      return ExportMessages(invocation);
    case DbCommand::Check:
      g_doing = "check stopped";
      return CheckGame(invocation);
    case DbCommand::Lock:
      g_doing = "lock stopped; the lock is let go";
      return HoldGameLock(invocation);
    case DbCommand::Log:
      g_doing = "log stopped; the run's output is passed on no further";
      return LogRun(invocation);
    case DbCommand::Next:
      g_doing = "next stopped; nothing was written";
      return ShowNextPicks(invocation);
    case DbCommand::Post:
      g_doing = "post stopped; twsmf.dat is left as it was";
      return PostChosenMessage(invocation);
    case DbCommand::None: break;
  }
  return kUsage;
}

/// Tells of a failure that no step foresaw, with texts that need no memory
/// of their own; a failure to tell it is let go, the exit code says it.
void SayUnforeseen(std::string_view what, std::string_view detail) noexcept {
  try {
    Say(stderr, "oskiver-db: ");
    Say(stderr, what);
    Say(stderr, detail);
    Say(stderr, ": ");
    Say(stderr, g_doing);
    Say(stderr, "\n");
  } catch (...) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!KeepMemoryReserve()) {
    SayUnforeseen("out of memory", "");
    return kCommandFailed;
  }
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    SayUnforeseen("out of memory", "");
  } catch (const std::exception& error) {
    SayUnforeseen("failed: ", error.what());
  } catch (...) {
    SayUnforeseen("failed for a reason no step foresaw", "");
  }
  return kCommandFailed;
}

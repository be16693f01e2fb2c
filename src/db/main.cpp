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
#include "db/database_export.h"
#include "db/database_listing.h"
#include "db/database_name.h"
#include "db/db_command_line.h"
#include "db/db_files.h"
#include "db/db_streams.h"
#include "db/game_check.h"
#include "db/message_source.h"
#include "db/player_listing.h"
#include "db/post_listing.h"
#include "db/shown_name.h"
#include "files/post_record.h"

#ifndef OSKIVER_VERSION
#error "OSKIVER_VERSION must be set by the build"
#endif

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

/// The most refused lines told one by one; the rest are counted.
constexpr std::size_t kRefusalsTold = 20;

/// How much of the text a build reads at a time.
constexpr std::size_t kTextPiece = 65536;

/// How many records a listing reads at a time, and a build writes: the
/// memory a command takes stays the same whatever the size of its file.
constexpr std::size_t kRecordsAtATime = 256;

/// What the run is doing, for the words of a failure that no step foresaw.
std::string_view g_doing = "nothing was done";

void Say(std::FILE* stream, std::string_view text) { WriteText(stream, text); }

int Fail(const std::string& message) {
  Say(stderr, "oskiver-db: " + message + "\n");
  return kFailed;
}

/// Writes the output and makes sure it arrived.
int Show(std::string_view text) {
  if (!WriteText(stdout, text)) return Fail("cannot write the standard output");
  return kDone;
}

/// The end of a build that refused its text: the new file removed, the
/// failure told.
int Refuse(NewDatabase& database, const std::string& message) {
  const std::string left = DiscardNewDatabase(database);
  return Fail(message + "; " + ShownName(database.name) + " not written" + left);
}

/// Reads the text and writes the new database as it goes, in constant
/// memory; `text` and `database` are open and ready.
int BuildFrom(TextInput& text, NewDatabase& database, bool truncate) {
  const std::string shown_text = ShownName(text.name);
  const std::string shown_database = ShownName(database.name);
  MessageReader reader(truncate);
  std::string piece(kTextPiece, '\0');
  std::string records;
  std::size_t messages = 0;
  std::size_t refused = 0;
  bool ended = false;
  while (true) {
    while (std::optional<MessageLine> line = reader.Next()) {
      const std::string where = shown_text + ":" + std::to_string(line->line) + ": ";
      switch (line->kind) {
        case LineKind::Message:
          ++messages;
          if (line->cut) {
            Say(stderr, "oskiver-db: " + where + "cut to " + std::to_string(kMessageWidth) +
                            " characters\n");
          }
          // Once a line is refused nothing more is written: the build fails.
          if (refused != 0) break;
          records.append(line->message.begin(), line->message.end());
          if (records.size() >= kRecordsAtATime * kMessageWidth) {
            if (std::string error = WriteNewDatabase(database, records); !error.empty()) {
              return Fail(error + "; " + shown_database + " left as it was");
            }
            records.clear();
          }
          break;
        case LineKind::Refused:
          if (++refused <= kRefusalsTold) Say(stderr, "oskiver-db: " + where + line->reason + "\n");
          break;
        case LineKind::TooLong:
          return Refuse(database, where + "a line of more than " + std::to_string(kLongestLine) +
                                      " bytes: no text of messages");
        case LineKind::TooMany:
          return Refuse(database, where + "message " + std::to_string(kMostMessages + 1) +
                                      ": oskiver refuses a database of " +
                                      std::to_string(kMostMessages + 1) + " messages or more");
      }
    }
    if (ended) break;
    std::size_t got = 0;
    if (std::string error = ReadTextInput(text, piece.data(), piece.size(), got);
        !error.empty()) {
      return Refuse(database, error);
    }
    reader.Add(std::string_view(piece).substr(0, got));
    ended = got == 0;
  }

  if (refused != 0) {
    if (refused > kRefusalsTold) {
      Say(stderr, "oskiver-db: " + shown_text + ": and " + std::to_string(refused - kRefusalsTold) +
                      " more lines refused\n");
    }
    return Refuse(database,
                  std::to_string(refused) + " line" + (refused == 1 ? "" : "s") + " refused");
  }
  if (messages == 0) return Refuse(database, shown_text + " holds no messages");
  if (std::string error = WriteNewDatabase(database, records); !error.empty()) {
    return Fail(error + "; " + shown_database + " left as it was");
  }
  if (std::string error = FinishNewDatabase(database); !error.empty()) {
    return Fail(error + "; " + shown_database + " left as it was");
  }
  if (const auto warning = DatabaseNameWarning(database.name)) {
    Say(stderr, "oskiver-db: warning: " + *warning + "\n");
  }
  return Show(shown_database + ": " + std::to_string(messages) + " message" +
              (messages == 1 ? "" : "s") + " from " + shown_text + "\n");
}

int Build(const DbInvocation& invocation) {
  const std::string& text_path = invocation.files[0];
  const std::string& database_path = invocation.files[1];
  const std::string not_written = "; " + ShownName(database_path) + " not written";

  // The files are used with the rights of the database directory's owner,
  // the text included: a root run reads no file that the owner could not.
  if (std::string error = ActAsOwnerOfDirectoryOf(database_path); !error.empty()) {
    return Fail(error + not_written);
  }
  TextInput text;
  if (std::string error = OpenTextInput(text_path, text); !error.empty()) {
    return Fail(error + not_written);
  }
  NewDatabase database;
  int result = kFailed;
  if (std::string error = PrepareNewDatabase(database_path, text, database); !error.empty()) {
    result = Fail(error + not_written);
  } else {
    try {
      result = BuildFrom(text, database, invocation.truncate);
    } catch (...) {
      // Whatever stopped the build, the old database stays as it was.
      DiscardNewDatabase(database);
      CloseTextInput(text);
      throw;
    }
  }
  CloseTextInput(text);
  return result;
}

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
      return Fail(error);
    }
    if (Show(shown(k + 1, records)) != kDone) return kFailed;
    k += take;
  }
  return kDone;
}

int List(const DbInvocation& invocation) {
  const std::string& path = invocation.files[0];
  if (std::string error = ActAsOwnerOfDirectoryOf(path); !error.empty()) return Fail(error);
  RecordInput file;
  if (std::string error = OpenRecordFile(path, file); !error.empty()) return Fail(error);
  int result = ShowRecords(file, kMessageWidth, 0, ListedMessages);
  if (result == kDone) result = Show(DatabaseListingEnd(file.size, ShownName(file.name)));
  CloseRecordFile(file);
  return result;
}

int Posts(const DbInvocation& invocation) {
  const std::string path = invocation.files.empty() ? "twsmf.dat" : invocation.files[0];
  if (std::string error = ActAsOwnerOfDirectoryOf(path); !error.empty()) return Fail(error);
  RecordInput file;
  if (std::string error = invocation.files.empty() ? OpenGameMessageFile(file)
                                                   : OpenRecordFile(path, file);
      !error.empty()) {
    return Fail(error);
  }
  const std::int64_t first = FirstShownPost(file.size, invocation.last);
  int result = ShowRecords(file, kPostRecordLength, first, ShownPosts);
  if (result == kDone) result = Show(PostListingEnd(file.size, first, ShownName(file.name)));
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
  if (invocation.help) return Show(HelpText(invocation.command));
  if (invocation.version) return Show("oskiver-db " OSKIVER_VERSION "\n");

  switch (invocation.command) {
    case DbCommand::Build:
      g_doing = "build stopped; the database is left as it was";
      return Build(invocation);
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
    return kFailed;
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
  return kFailed;
}

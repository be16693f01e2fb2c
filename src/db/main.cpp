// oskiver-db: the sysop's side of oskiver.  Builds a message database from a
// text file, lists a database, and shows the posts of the game's twsmf.dat.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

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
#include "files/message_database.h"

#ifndef OSKIVER_VERSION
#error "OSKIVER_VERSION must be set by the build"
#endif

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

/// The most refused lines told one by one; the rest are counted.
constexpr std::size_t kRefusalsTold = 20;

void Say(std::FILE* stream, std::string_view text) { WriteText(stream, text); }

int Fail(const std::string& message) {
  Say(stderr, "oskiver-db: " + message + "\n");
  return kFailed;
}

/// Writes the output and makes sure it arrived.
int Show(const std::string& text) {
  if (!WriteText(stdout, text)) {
    return Fail("cannot write the standard output");
  }
  return kDone;
}

int Build(const DbInvocation& invocation) {
  const std::string& text_path = invocation.files[0];
  const std::string& database = invocation.files[1];
  const std::string shown_text = ShownName(text_path);
  const std::string shown_database = ShownName(database);

  const FileBytes text = ReadTextFile(text_path);
  if (!text.error.empty()) return Fail(text.error + "; " + shown_database + " not written");

  const MessageSource source = ReadMessageSource(text.bytes, invocation.truncate);
  for (std::size_t line : source.cut) {
    Say(stderr, "oskiver-db: " + shown_text + ":" + std::to_string(line) + ": cut to " +
                    std::to_string(kMessageWidth) + " characters\n");
  }
  if (!source.refused.empty()) {
    for (std::size_t i = 0; i < source.refused.size() && i < kRefusalsTold; ++i) {
      const RefusedLine& refused = source.refused[i];
      Say(stderr, "oskiver-db: " + shown_text + ":" + std::to_string(refused.line) + ": " +
                      refused.reason + "\n");
    }
    if (source.refused.size() > kRefusalsTold) {
      Say(stderr, "oskiver-db: " + shown_text + ": and " +
                      std::to_string(source.refused.size() - kRefusalsTold) +
                      " more lines refused\n");
    }
    return Fail(std::to_string(source.refused.size()) + " line" +
                (source.refused.size() == 1 ? "" : "s") + " refused; " + shown_database +
                " not written");
  }
  if (source.messages.empty()) {
    return Fail(shown_text + " holds no messages; " + shown_database + " not written");
  }
  const std::string bytes = DatabaseBytes(source.messages);
  try {
    MessageCountOf(static_cast<std::int64_t>(bytes.size()));
  } catch (const RunError&) {
    return Fail(std::to_string(source.messages.size()) +
                " messages: oskiver refuses a database of " +
                std::to_string(kRecordCountLimit) + " messages or more; " +
                shown_database + " not written");
  }

  if (const std::string error = ReplaceFile(database, bytes); !error.empty()) {
    return Fail(error + "; " + shown_database + " left as it was");
  }
  if (const auto warning = DatabaseNameWarning(database)) {
    Say(stderr, "oskiver-db: warning: " + *warning + "\n");
  }
  const std::size_t count = source.messages.size();
  return Show(shown_database + ": " + std::to_string(count) + " message" +
              (count == 1 ? "" : "s") + " from " + shown_text + "\n");
}

int List(const DbInvocation& invocation) {
  const FileBytes file = ReadRecordFile(invocation.files[0]);
  if (!file.error.empty()) return Fail(file.error);
  return Show(DatabaseListing(file.bytes, ShownName(file.name)));
}

int Posts(const DbInvocation& invocation) {
  const FileBytes file = invocation.files.empty() ? ReadGameMessageFile()
                                                  : ReadRecordFile(invocation.files[0]);
  if (!file.error.empty()) return Fail(file.error);
  return Show(PostListing(file.bytes, ShownName(file.name), invocation.last));
}

}  // namespace

int main(int argc, char** argv) {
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
    case DbCommand::Build: return Build(invocation);
    case DbCommand::List: return List(invocation);
    case DbCommand::Posts: return Posts(invocation);
    case DbCommand::Players: return ShowPlayers(invocation);
    case DbCommand::Export: return ExportMessages(invocation);
    case DbCommand::Check: return CheckGame(invocation);
    case DbCommand::None: break;
  }
  return kUsage;
}

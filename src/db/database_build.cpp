#include "db/database_build.h"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "db/command_output.h"
#include "db/database_name.h"
#include "db/db_files.h"
#include "platform/text_streams.h"
#include "db/message_source.h"
#include "common/shown_name.h"

namespace {

/// The most refused lines told one by one; the rest are counted.
constexpr std::size_t kRefusalsTold = 20;

/// How much of the text a build reads at a time.
constexpr std::size_t kTextPiece = 65536;

/// How many records a build writes at a time: the memory it takes stays the
/// same whatever the size of its text.
constexpr std::size_t kRecordsAtATime = 256;

void Say(std::FILE* stream, std::string_view text) { WriteText(stream, text); }

/// The end of a build that refused its text: the new file removed, the
/// failure told.
int Refuse(NewDatabase& database, const std::string& message) {
  const std::string left = DiscardNewDatabase(database);
  return FailCommand(message + "; " + ShownName(database.name) + " not written" + left);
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
              return FailCommand(error + "; " + shown_database + " left as it was");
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
    return FailCommand(error + "; " + shown_database + " left as it was");
  }
  if (std::string error = FinishNewDatabase(database); !error.empty()) {
    return FailCommand(error + "; " + shown_database + " left as it was");
  }
  if (const auto warning = DatabaseNameWarning(database.name)) {
    Say(stderr, "oskiver-db: warning: " + *warning + "\n");
  }
  return ShowOutput(shown_database + ": " + std::to_string(messages) + " message" +
              (messages == 1 ? "" : "s") + " from " + shown_text + "\n");
}

}  // namespace

int BuildDatabase(const DbInvocation& invocation) {
  const std::string& text_path = invocation.files[0];
  const std::string& database_path = invocation.files[1];
  const std::string not_written = "; " + ShownName(database_path) + " not written";

  // The files are used with the rights of the database directory's owner,
  // the text included: a root run reads no file that the owner could not.
  if (std::string error = ActAsOwnerOfDirectoryOf(database_path); !error.empty()) {
    return FailCommand(error + not_written);
  }
  TextInput text;
  if (std::string error = OpenTextInput(text_path, text); !error.empty()) {
    return FailCommand(error + not_written);
  }
  NewDatabase database;
  int result = kCommandFailed;
  if (std::string error = PrepareNewDatabase(database_path, text, database); !error.empty()) {
    result = FailCommand(error + not_written);
  } else {
    // Whatever stops the build, the new file goes with `database` and the old
    // database stays as it was.
    result = BuildFrom(text, database, invocation.truncate);
  }
  return result;
}


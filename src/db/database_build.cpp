#include "db/database_build.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "db/command_output.h"
#include "db/database_name.h"
#include "db/db_files.h"
#include "platform/host_file.h"
#include "db/message_source.h"
#include "common/shown_name.h"

namespace {

/// The most refused lines told one by one; the rest are counted.
constexpr std::size_t kRefusalsTold = 20;

/// How much of the text a build reads at a time.
constexpr std::size_t kTextPiece = 65536;

/// The end of a build that refused its text: the new file removed, the
/// failure told.
int Refuse(NewDatabase& database, const std::string& message) {
  const std::string left = DiscardNewDatabase(database);
  return FailCommand(message + "; " + ShownName(database.name) + " not written" + left);
}

/// The word for a name on a shell's command line: quoted when it holds
/// anything but letters, digits and . _ - / + , : = @ %.
std::string ShellWord(const std::string& name) {
  const bool plain = !name.empty() && name.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789._-/+,:=@%") == std::string::npos;
  if (plain) return name;
  // Windows' names hold no double quote.
  if (host::kDriveLetters) return '"' + ShownName(name) + '"';
  std::string quoted = "'";
  for (char c : ShownName(name)) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

/// What the bytes of the text say of its character set when the build read
/// it in the other one: a DOS text given as UTF-8, a UTF-8 text given as a
/// DOS text.
void TellCharacterSet(const MessageReader& reader, const DbInvocation& invocation) {
  const std::string& text = invocation.files[0];
  const std::string where = ShownName(text) + ":";
  const std::string as_dos_text =
      ": it may be a DOS text in code page 437; to build it as one: oskiver-db build " +
      std::string(invocation.truncate ? "--truncate " : "") + "--code-page 437 " +
      ShellWord(text) + " " + ShellWord(invocation.files[1]) + "\n";
  if (const std::size_t line = reader.NotUtf8Line()) {
    Say(stderr, "oskiver-db: " + ShownName(text) + " is not UTF-8 text (line " +
                    std::to_string(line) + ")" + as_dos_text);
  } else if (const std::size_t end = reader.DosEndLine()) {
    Say(stderr, "oskiver-db: " + where + std::to_string(end) +
                    ": a byte 26 ends a DOS text" + as_dos_text);
  }
  if (const std::size_t line = reader.Utf8LookingLine()) {
    Say(stderr, "oskiver-db: warning: " + where + std::to_string(line) +
                    ": this looks like UTF-8 text, whose characters of several bytes become as "
                    "many codes (\u00E9, C3 A9 in UTF-8, is stored as \u251C\u2310); to build "
                    "it as UTF-8, leave out --code-page 437\n");
  }
}

/// The warning for a byte 26 that ended a DOS text before its end: the line
/// it is on and the bytes after it, which the build leaves out as a DOS
/// editor did; nothing where only blanks, line ends and more bytes 26
/// follow it.  Reads the text to its end; gives the words of a read that
/// failed.
std::string TellLeftOut(const MessageReader& reader, TextInput& text, std::string& piece) {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  bool written = false;  // something but blanks, line ends and bytes 26
  char last = '\n';
  const auto take = [&](std::string_view left) {
    for (const char c : left) {
      if (c == '\n') ++lines;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\x1A') written = true;
    }
    if (!left.empty()) last = left.back();
    bytes += left.size();
  };
  take(reader.AfterEndMark());
  for (;;) {
    std::size_t got = 0;
    if (std::string error = ReadTextInput(text, piece.data(), piece.size(), got); !error.empty()) {
      return error;
    }
    if (got == 0) break;
    take(std::string_view(piece).substr(0, got));
  }
  if (last != '\n') ++lines;
  if (!written) return {};
  Say(stderr, "oskiver-db: warning: " + ShownName(text.name) + ":" +
                  std::to_string(reader.EndMarkLine()) +
                  ": a byte 26 ends the text there, as it ends a DOS text: the " +
                  std::to_string(bytes) + " bytes after it (" + std::to_string(lines) + " line" +
                  (lines == 1 ? "" : "s") + ") are left out\n");
  return {};
}

/// Reads the text and writes the new database as it goes, in constant
/// memory; `text` and `database` are open and ready.
int BuildFrom(TextInput& text, NewDatabase& database, const DbInvocation& invocation) {
  const std::string shown_text = ShownName(text.name);
  const std::string shown_database = ShownName(database.name);
  MessageReader reader(invocation.truncate, invocation.code_page);
  std::string piece(kTextPiece, '\0');
  std::string records;
  std::size_t messages = 0;
  std::size_t refused = 0;
  // What stops the build: a refusal (the new file removed), or a write that
  // failed (already removed).
  std::string refusal;
  std::string failure;
  while (refusal.empty() && failure.empty()) {
    std::optional<MessageLine> line = reader.Next();
    if (!line) {
      if (reader.Ended()) break;
      std::size_t got = 0;
      if (std::string error = ReadTextInput(text, piece.data(), piece.size(), got);
          !error.empty()) {
        refusal = error;
        break;
      }
      reader.Add(std::string_view(piece).substr(0, got));
      continue;
    }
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
          failure = WriteNewDatabase(database, records);
          records.clear();
        }
        break;
      case LineKind::Refused:
        if (++refused <= kRefusalsTold) Say(stderr, "oskiver-db: " + where + line->reason + "\n");
        break;
      case LineKind::TooLong:
        refusal = where + "a line of more than " + std::to_string(kLongestLine) +
                  " bytes: no text of messages";
        break;
      case LineKind::TooMany:
        refusal = where + "message " + std::to_string(kMostMessages + 1) +
                  ": oskiver refuses a database of " + std::to_string(kMostMessages + 1) +
                  " messages or more";
        break;
    }
  }

  if (refusal.empty() && failure.empty() && reader.EndMarkLine() != 0) {
    refusal = TellLeftOut(reader, text, piece);
  }
  if (refusal.empty() && failure.empty() && refused > kRefusalsTold) {
    Say(stderr, "oskiver-db: " + shown_text + ": and " + std::to_string(refused - kRefusalsTold) +
                    " more lines refused\n");
  }
  TellCharacterSet(reader, invocation);
  if (!failure.empty()) return FailCommand(failure + "; " + shown_database + " left as it was");
  if (refusal.empty() && refused != 0) {
    refusal = std::to_string(refused) + " line" + (refused == 1 ? "" : "s") + " refused";
  }
  if (refusal.empty() && messages == 0) refusal = shown_text + " holds no messages";
  if (!refusal.empty()) return Refuse(database, refusal);

  if (std::string error = WriteNewDatabase(database, records); !error.empty()) {
    return FailCommand(error + "; " + shown_database + " left as it was");
  }
  if (std::string error = FinishNewDatabase(database); !error.empty()) {
    return FailCommand(error + "; " + shown_database + " left as it was");
  }
  if (const auto warning = DatabaseNameWarning(database.name)) {
    Say(stderr, "oskiver-db: warning: " + *warning + "\n");
  } else if (const auto other = RunReadsAnotherFile(database.name)) {
    Say(stderr, "oskiver-db: warning: " + *other + "\n");
  }
  const std::string built = shown_database + ": " + std::to_string(messages) + " message" +
                            (messages == 1 ? "" : "s") + " from " + shown_text;
  if (ShowOutput(built + "\n") != kCommandDone) {
    // The new database stands: a failed output takes nothing back from it.
    return FailCommand("the database is written all the same: " + built);
  }
  return kCommandDone;
}

}  // namespace

int BuildDatabase(const DbInvocation& invocation) {
  const std::string& text_path = invocation.files[0];
  const std::string& database_path = invocation.files[1];
  // An empty name is no file: the words below would name nothing.
  if (text_path.empty() || database_path.empty()) {
    return FailCommand(std::string(text_path.empty() ? "the text's" : "the database's") +
                       " name is empty: no file has that name; nothing written");
  }
  const std::string not_written = "; " + ShownName(database_path) + " not written";

  // The files are used with the rights of the database directory's owner,
  // the text included: a root run reads no file that the owner could not.
  if (std::string error = ActAsOwnerOfDirectoryOf(database_path); !error.empty()) {
    return FailCommand(error + not_written);
  }
  if (std::string error = RootWriteRefusal(database_path); !error.empty()) {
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
    result = BuildFrom(text, database, invocation);
  }
  return result;
}


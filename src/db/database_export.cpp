#include "db/database_export.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "db/command_output.h"
#include "db/cp437_conversion.h"
#include "db/db_files.h"
#include "platform/text_streams.h"
#include "platform/host_users.h"
#include "db/message_source.h"
#include "common/shown_name.h"
#include "files/data_file.h"
#include "platform/host_file.h"

DatabaseExport ExportDatabase(std::string_view bytes, CodePage code_page) {
  const bool dos = code_page == CodePage::Cp437;
  // Build drops the blanks at a line's end and fills the record with blanks
  // again, so only what comes before them has to come back.  In UTF-8 a
  // zero byte can only come back as a blank; in a DOS text it is a code
  // like the others and stays.
  const std::string_view filling = dos ? std::string_view(" ") : std::string_view(" \0", 2);
  DatabaseExport exported;
  const std::size_t count = bytes.size() / kMessageWidth;
  exported.tail = bytes.size() % kMessageWidth;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view record = bytes.substr(k * kMessageWidth, kMessageWidth);
    const std::size_t end = record.find_last_not_of(filling);
    if (end == std::string_view::npos) {
      exported.problems.push_back({k + 1, ExportProblem::Empty});
      continue;
    }
    if (record.front() == '#') {
      exported.problems.push_back({k + 1, ExportProblem::Comment});
      continue;
    }
    const std::string_view text = record.substr(0, end + 1);
    if (dos) {
      if (text.find_first_of("\r\n\x1A") != std::string_view::npos) {
        exported.problems.push_back({k + 1, ExportProblem::LineEnd});
        continue;
      }
      exported.text += text;
      exported.text += "\r\n";
      ++exported.written;
      continue;
    }
    // Zero bytes after the text are the same as filling blanks to the
    // game's eye, but not to the bytes.
    if (record.find('\0') != std::string_view::npos) {
      exported.problems.push_back({k + 1, ExportProblem::ZeroBytes});
    }
    exported.text += ShownCp437(record);
    exported.text += '\n';
    ++exported.written;
  }
  return exported;
}

std::string ProblemText(ExportProblem problem) {
  switch (problem) {
    case ExportProblem::ZeroBytes:
      return "holds zero bytes, which build gives back as blanks: written with blanks";
    case ExportProblem::Comment:
      return "starts with '#', which build takes for a comment: not written";
    case ExportProblem::Empty: return "holds no text, which build skips: not written";
    case ExportProblem::LineEnd:
      return "holds CR, LF or byte 26, which end a line of a DOS text: not written";
  }
  return "";
}

namespace {

/// Reads the database whole, under a shared lock, as list does, with its
/// permissions; gives the error, or an empty text.
std::string ReadDatabase(const std::string& path, std::string& bytes,
                         std::uint32_t& permissions) {
  const std::string shown = ShownName(path);
  RecordInput file;
  if (std::string error = OpenRecordFile(path, file); !error.empty()) return error;
  host::FileStatus status;
  if (const host::Fault fault = host::StatusOf(file.file.file, status);
      fault != host::Fault::None) {
    return FaultText("cannot look at", path, fault);
  }
  permissions = status.permissions;
  const std::int64_t messages = file.size / static_cast<std::int64_t>(kMessageWidth);
  if (messages >= kRecordCountLimit) {
    // Build makes no such database, and a run refuses one: there is no text
    // that comes back as this file.
    return shown + ": " + std::to_string(messages) + " messages: oskiver refuses a database of " +
           std::to_string(kRecordCountLimit) + " messages or more, and build makes none";
  }
  bytes.resize(static_cast<std::size_t>(file.size));
  return ReadRecords(file, 0, bytes.data(), bytes.size());
}

}  // namespace

int ExportMessages(const DbInvocation& invocation) {
  const std::string& database = invocation.files[0];
  const std::optional<std::string> text_file =
      invocation.files.size() > 1 ? std::optional<std::string>(invocation.files[1]) : std::nullopt;
  const std::string shown = ShownName(database);
  const std::string shown_text = text_file ? ShownName(*text_file) : "the standard output";

  if (const std::string error = ActAsOwnerOfDirectoryOf(database); !error.empty()) {
    return FailCommand(error);
  }
  if (text_file) {
    if (const std::string error = RootWriteRefusal(*text_file); !error.empty()) {
      return FailCommand(error + "; nothing written");
    }
  }
  if (text_file && SameFile(*text_file, database)) {
    return FailCommand(shown_text + " is the database itself; nothing written");
  }
  std::string bytes;
  // A text made anew takes the database's permissions less the umask, as
  // a copy by cp would.
  TextInput source;
  if (const std::string error = ReadDatabase(database, bytes, source.permissions);
      !error.empty()) {
    return FailCommand(error + "; nothing written");
  }

  const DatabaseExport exported = ExportDatabase(bytes, invocation.code_page);
  for (const ExportedProblem& problem : exported.problems) {
    std::string told = shown + ": message " + std::to_string(problem.message) + " " +
                       ProblemText(problem.problem);
    if (problem.problem == ExportProblem::Comment || problem.problem == ExportProblem::LineEnd) {
      const std::size_t at = (problem.message - 1) * kMessageWidth;
      told += ": " + ShownCp437(std::string_view(bytes).substr(at, kMessageWidth));
    }
    WriteText(stderr, "oskiver-db: " + told + "\n");
  }
  if (exported.tail != 0) {
    WriteText(stderr, "oskiver-db: " + shown + ": then " + std::to_string(exported.tail) + " byte" +
                          (exported.tail == 1 ? "" : "s") +
                          ", less than a message: oskiver never posts them, and build does "
                          "not give them back\n");
  }
  if (exported.written == 0) {
    return FailCommand(shown + " holds no message that a text gives back; nothing written");
  }

  if (text_file) {
    // Written as a database is: to a new file, put in the old one's place
    // once complete.  The text was ruled out as the database itself above.
    NewDatabase written;
    std::string error = PrepareNewDatabase(*text_file, source, written);
    if (error.empty()) error = WriteNewDatabase(written, exported.text);
    if (error.empty()) error = FinishNewDatabase(written);
    if (!error.empty()) return FailCommand(error + "; " + shown_text + " left as it was");
  } else if (!WriteText(stdout, exported.text)) {
    return FailCommand("cannot write the standard output");
  }

  const std::string written = std::to_string(exported.written) + " message" +
                              (exported.written == 1 ? "" : "s");
  if (!exported.problems.empty() || exported.tail != 0) {
    const std::size_t unlike = exported.problems.size();
    return FailCommand(
        shown + ": " + written + " written to " + shown_text + "; " +
        (unlike == 0 ? std::string("the part after the last message does not come back")
                     : std::to_string(unlike) + " message" + (unlike == 1 ? " does" : "s do") +
                           " not come back the same"));
  }
  if (text_file) {
    const std::string exported_to = shown_text + ": " + written + " from " + shown;
    if (ShowOutput(exported_to + "\n") != kCommandDone) {
      // The text stands: a failed output takes nothing back from it.
      return FailCommand("the text is written all the same: " + exported_to);
    }
  }
  return kCommandDone;
}

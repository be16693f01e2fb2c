#include "db/database_name.h"

#include <optional>

#include "common/ascii_text.h"
#include "common/run_error.h"
#include "db/db_files.h"
#include "common/shown_name.h"
#include "files/dos_name.h"
#include "files/file_lookup.h"

namespace {

/// The name in capitals, letters a to z only.
std::string Capitals(std::string_view name) {
  std::string capitals(name);
  for (char& c : capitals) c = AsciiUpper(c);
  return capitals;
}

}  // namespace

std::optional<std::string> DatabaseNameWarning(std::string_view path) {
  const std::string name(path.substr(FileNameStart(path)));
  const std::string capitals = Capitals(name);
  DosName dos;
  if (const std::optional<RunError> failure = ReadDosName(capitals, false, dos)) {
    return "oskiver cannot read a database named '" + ShownName(name) + "' (" +
           MessageOf(failure->number) +
           "): give it a DOS name: at most 8 characters, a dot, at most 3";
  }
  if (dos.device || dos.parts.size() != 1) {
    return "oskiver cannot read a database named '" + ShownName(name) + "'";
  }
  // The lookup on disk is regardless of letter case.
  if (Capitals(dos.parts.back()) != capitals) {
    return "oskiver reads the name '" + ShownName(name) + "' as '" + dos.parts.back() +
           "': give the database a DOS name: at most 8 characters, a dot, at most 3";
  }
  return std::nullopt;
}

std::optional<std::string> RunReadsAnotherFile(const std::string& path) {
  const std::size_t start = FileNameStart(path);
  const std::string directory = path.substr(0, start);
  const std::string name = path.substr(start);
  // The run's own lookup, given the directories as they are written (each
  // found as spelled first) and the name in capitals, as a run reads it.
  std::optional<std::string> found;
  try {
    const FileLocation location = LocateFile(directory + Capitals(name));
    if (location.device) return std::nullopt;
    found = location.found;
  } catch (const RunError&) {
    return std::nullopt;
  }
  if (!found || *found == name || SameFile(directory + *found, path)) return std::nullopt;
  const std::string other = ShownName(*found);
  return "a run given I:" + ShownName(path) + " reads " + other +
         ", another file beside it, not this one (a run reads the name in capitals and finds "
         "it in any letter case): build into " + other + " instead, or remove " + other;
}

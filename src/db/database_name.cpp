#include "db/database_name.h"

#include <optional>

#include "common/ascii_text.h"
#include "common/run_error.h"
#include "db/db_files.h"
#include "common/shown_name.h"
#include "files/dos_name.h"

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

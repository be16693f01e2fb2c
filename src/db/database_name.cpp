#include "db/database_name.h"

#include <strings.h>

#include "common/ascii_text.h"
#include "common/run_error.h"
#include "db/shown_name.h"
#include "files/dos_name.h"

std::optional<std::string> DatabaseNameWarning(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  std::string capitals = name;
  for (char& c : capitals) c = AsciiUpper(c);
  try {
    const DosName dos = ParseDosName(capitals);
    if (dos.device || dos.parts.size() != 1) {
      return "oskiver cannot read a database named '" + ShownName(name) + "'";
    }
    // The lookup on disk is regardless of letter case.
    if (strcasecmp(dos.parts.back().c_str(), name.c_str()) != 0) {
      return "oskiver reads the name '" + ShownName(name) + "' as '" + dos.parts.back() +
             "': give the database a DOS name: at most 8 characters, a dot, at most 3";
    }
  } catch (const RunError& error) {
    return "oskiver cannot read a database named '" + ShownName(name) + "' (" + MessageOf(error.number) +
           "): give it a DOS name: at most 8 characters, a dot, at most 3";
  }
  return std::nullopt;
}

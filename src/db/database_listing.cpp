#include "db/database_listing.h"

#include <cstdio>

#include "common/run_error.h"
#include "db/cp437_conversion.h"
#include "db/message_source.h"

std::string DatabaseListing(std::string_view bytes, std::string_view name) {
  std::string listing;
  const std::size_t count = bytes.size() / kMessageWidth;
  char line[128];  // room for the longest line written here
  for (std::size_t k = 0; k < count; ++k) {
    std::snprintf(line, sizeof line, "%5zu  ", k + 1);
    listing += line;
    listing += ShownCp437(bytes.substr(k * kMessageWidth, kMessageWidth));
    listing += '\n';
  }
  std::snprintf(line, sizeof line, "%zu message%s in ", count, count == 1 ? "" : "s");
  listing += line;
  listing += name;
  listing += '\n';

  if (const std::size_t tail = bytes.size() % kMessageWidth; tail != 0) {
    std::snprintf(line, sizeof line,
                  "then %zu byte%s, less than a message: oskiver never posts them\n", tail,
                  tail == 1 ? "" : "s");
    listing += line;
  }
  try {
    MessageCountOf(static_cast<std::int64_t>(bytes.size()));
  } catch (const RunError&) {
    listing += "too many messages: oskiver refuses a database of " +
               std::to_string(kRecordCountLimit) + " messages or more\n";
  }
  return listing;
}

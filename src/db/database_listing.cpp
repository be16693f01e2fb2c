/*
 * Writes a message database out as readable lines, piece by piece, and then closes the listing.
 * The closing part works from the length alone, so it needs no records and can tell of a tail that
 * the pieces left out.
 */
#include "db/database_listing.h"

#include <cinttypes>
#include <cstdio>

#include "db/cp437_conversion.h"
#include "db/message_source.h"

namespace {

constexpr auto kWidth = static_cast<std::int64_t>(kMessageWidth);

}  // namespace

std::string ListedMessages(std::int64_t first, std::string_view records) {
  std::string listing;
  char number[32];
  // A piece has to start on a record's boundary; a part shorter than a record at its end is passed
  // over without a word.
  for (std::size_t at = 0; at + kMessageWidth <= records.size(); at += kMessageWidth) {
    std::snprintf(number, sizeof number, "%5" PRId64 "  ", first++);
    listing += number;
    listing += ShownCp437(records.substr(at, kMessageWidth));
    listing += '\n';
  }
  return listing;
}

std::string DatabaseListingEnd(std::int64_t length, std::string_view name) {
  // With records of 160 bytes, a length of 330 gives 2 messages and a tail of 10 bytes.
  const std::int64_t count = length / kWidth;
  char line[128];  // room for the longest line written here
  std::snprintf(line, sizeof line, "%" PRId64 " message%s in ", count, count == 1 ? "" : "s");
  std::string listing = line;
  listing += name;
  listing += '\n';

  if (const std::int64_t tail = length % kWidth; tail != 0) {
    std::snprintf(line, sizeof line,
                  "then %" PRId64 " byte%s, less than a message: oskiver never posts them\n",
                  tail, tail == 1 ? "" : "s");
    listing += line;
  }
  if (count == 0) {
    listing += "no whole message: oskiver refuses the database with failure 100, "
               "Disk read error, and posts nothing\n";
  }
  if (count >= kRecordCountLimit) {
    listing += "too many messages: oskiver refuses a database of " +
               std::to_string(kRecordCountLimit) + " messages or more\n";
  }
  return listing;
}

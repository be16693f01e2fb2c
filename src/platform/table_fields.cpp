/*
 * Cuts text into words that are views into the caller's buffer, which must outlive them.
 */
#include "platform/table_fields.h"

#include <algorithm>

std::vector<std::string_view> TableFields(std::string_view line, std::string_view separators) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    // After the last separator, npos becomes the line's size, so the final word is kept.
    const std::size_t blank = std::min(line.find_first_of(separators, at), line.size());
    if (blank > at) fields.push_back(line.substr(at, blank - at));
    at = blank + 1;
  }
  return fields;
}

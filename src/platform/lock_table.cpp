#include "platform/lock_table.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

template <class Number>
bool ReadNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

}  // namespace

std::optional<LockEntry> LockEntryOfLine(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t blank = std::min(line.find_first_of(" \t", at), line.size());
    if (blank > at) fields.push_back(line.substr(at, blank - at));
    at = blank + 1;
  }
  // NUMBER: [->] KIND ADVISORY|MANDATORY|... READ|WRITE PROCESS MAJOR:MINOR:INODE START END
  LockEntry entry;
  std::size_t first = 1;
  if (fields.size() > 1 && fields[1] == "->") {
    entry.waiting = true;
    first = 2;
  }
  if (fields.empty() || !fields[0].ends_with(':') || fields.size() < first + 5) {
    return std::nullopt;
  }
  entry.kind = std::string(fields[first]);
  const std::string_view access = fields[first + 2];
  if (access != "READ" && access != "WRITE") return std::nullopt;
  entry.exclusive = access == "WRITE";
  const std::string_view file = fields[first + 4];
  const std::size_t one = file.find(':');
  const std::size_t two = one == std::string_view::npos ? one : file.find(':', one + 1);
  if (!ReadNumber(fields[first + 3], entry.process) || two == std::string_view::npos ||
      !ReadNumber(file.substr(0, one), entry.major, 16) ||
      !ReadNumber(file.substr(one + 1, two - one - 1), entry.minor, 16) ||
      !ReadNumber(file.substr(two + 1), entry.inode)) {
    return std::nullopt;
  }
  return entry;
}

std::optional<LockEntry> FindHeldFlock(std::string_view table, std::uint32_t major,
                                       std::uint32_t minor, std::uint64_t inode) {
  std::size_t at = 0;
  while (at < table.size()) {
    const std::size_t end = std::min(table.find('\n', at), table.size());
    const std::optional<LockEntry> entry = LockEntryOfLine(table.substr(at, end - at));
    if (entry && entry->kind == "FLOCK" && !entry->waiting && entry->major == major &&
        entry->minor == minor && entry->inode == inode) {
      return entry;
    }
    at = end + 1;
  }
  return std::nullopt;
}

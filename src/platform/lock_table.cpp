/*
 * Turns the text of the kernel's lock table into entries and searches them for a held flock.
 * FindHeldFlock splits the table into lines and hands them in order to LockEntryOfLine. A line
 * that gives no entry is passed over and does not end the search.
 */
#include "platform/lock_table.h"

#include "platform/table_fields.h"

std::optional<LockEntry> LockEntryOfLine(std::string_view line) {
  const std::vector<std::string_view> fields = TableFields(line, " \t");
  // NUMBER: [->] KIND ADVISORY|MANDATORY|... READ|WRITE PROCESS MAJOR:MINOR:INODE START END
  LockEntry entry;
  // The arrow moves the later fields on by one, so their places are counted from KIND: field 1
  // without it, 2 with it.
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
  // Without a first colon `two` becomes npos as well, so one test below catches either missing
  // colon before the text is cut.
  const std::size_t two = one == std::string_view::npos ? one : file.find(':', one + 1);
  if (!ReadTableNumber(fields[first + 3], entry.process) || two == std::string_view::npos ||
      !ReadTableNumber(file.substr(0, one), entry.major, 16) ||
      !ReadTableNumber(file.substr(one + 1, two - one - 1), entry.minor, 16) ||
      !ReadTableNumber(file.substr(two + 1), entry.inode)) {
    return std::nullopt;
  }
  return entry;
}

std::optional<LockEntry> FindHeldFlock(std::string_view table, std::uint32_t major,
                                       std::uint32_t minor, std::uint64_t inode) {
  for (const std::string_view line : TableFields(table, "\n")) {
    const std::optional<LockEntry> entry = LockEntryOfLine(line);
    if (entry && entry->kind == "FLOCK" && !entry->waiting && entry->major == major &&
        entry->minor == minor && entry->inode == inode) {
      return entry;
    }
  }
  return std::nullopt;
}

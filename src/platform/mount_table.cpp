#include "platform/mount_table.h"

#include <vector>

#include "platform/table_fields.h"

namespace {

/// A field with the table's escapes undone: a backslash and three octal
/// digits stand for the byte (a blank, a tab, a line end, a backslash).
std::string Unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      unsigned value = 0;
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + 3, value, 8);
      if (error == std::errc{} && end == digits.data() + 3 && value < 256) {
        text += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

}  // namespace

std::optional<MountEntry> MountEntryOfLine(std::string_view line) {
  const std::vector<std::string_view> fields = TableFields(line, " ");
  // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  if (dash + 3 >= fields.size()) return std::nullopt;
  MountEntry entry;
  const std::string_view device = fields[2];
  const std::size_t colon = device.find(':');
  if (!ReadTableNumber(fields[0], entry.id) || colon == std::string_view::npos ||
      !ReadTableNumber(device.substr(0, colon), entry.major) ||
      !ReadTableNumber(device.substr(colon + 1), entry.minor)) {
    return std::nullopt;
  }
  entry.root = Unescaped(fields[3]);
  entry.mount_point = Unescaped(fields[4]);
  entry.type = Unescaped(fields[dash + 1]);
  entry.source = Unescaped(fields[dash + 2]);
  entry.options = std::string(fields[5]) + "," + Unescaped(fields[dash + 3]);
  return entry;
}

bool LiesUnder(std::string_view path, std::string_view mount_point) {
  if (mount_point == "/") return path.starts_with('/');
  return path.starts_with(mount_point) &&
         (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

std::optional<MountEntry> FindMount(std::string_view table, std::optional<std::uint64_t> id,
                                    std::uint32_t major, std::uint32_t minor,
                                    std::string_view path) {
  std::optional<MountEntry> found;
  for (const std::string_view line : TableFields(table, "\n")) {
    std::optional<MountEntry> entry = MountEntryOfLine(line);
    if (!entry) continue;
    if (id && entry->id == *id) return entry;
    if (entry->major != major || entry->minor != minor || path.empty() ||
        !LiesUnder(path, entry->mount_point)) {
      continue;
    }
    if (!found || entry->mount_point.size() >= found->mount_point.size()) found = std::move(entry);
  }
  return found;
}

#include "files/dos_name.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "common/ascii_text.h"
#include "common/run_error.h"

namespace {

/// What a device name at the head of a name stands for.
enum class DeviceKind { None, Keyboard, Pipe, Serial, Printer, Screen };


bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

/// The device that the first five characters name ("XXXX:"), if any.
DeviceKind DeviceOf(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return DeviceKind::None;
  std::string head;
  for (char c : name.substr(0, 4)) head += AsciiUpper(c);
  if (head == "KYBD" || head == "CONS") return DeviceKind::Keyboard;
  if (head == "PIPE") return DeviceKind::Pipe;
  if (head == "COM1" || head == "COM2") return DeviceKind::Serial;
  if (head == "LPT1" || head == "LPT2" || head == "LPT3") return DeviceKind::Printer;
  if (head == "SCRN") return DeviceKind::Screen;
  return DeviceKind::None;
}

/// What may follow a printer name: blanks only, or the word BIN (any letter
/// case) with blanks around it.
bool IsPrinterTail(std::string_view tail) {
  const std::size_t first = tail.find_first_not_of(' ');
  if (first == std::string_view::npos) return true;
  const std::size_t last = tail.find_last_not_of(' ');
  const std::string_view word = tail.substr(first, last - first + 1);
  return word.size() == 3 && AsciiUpper(word[0]) == 'B' && AsciiUpper(word[1]) == 'I' &&
         AsciiUpper(word[2]) == 'N';
}

bool IsBadCharacter(char c) {
  static constexpr std::string_view kBad = "\"+,:;<=>[]|*?";
  return static_cast<unsigned char>(c) < 0x20 || kBad.find(c) != std::string_view::npos;
}

/// Base name and extension joined again, each without its trailing blanks; an
/// extension left empty takes its dot with it.
std::string Join(std::string_view base, std::string_view extension) {
  std::string joined(WithoutTrailingBlanks(base));
  extension = WithoutTrailingBlanks(extension);
  if (!extension.empty()) {
    joined += '.';
    joined += extension;
  }
  return joined;
}

/// A directory part: kept as written apart from the trailing blanks.
std::string DirectoryPart(std::string_view part) {
  if (part == "." || part == "..") return std::string(part);
  const std::size_t dot = part.find('.');
  if (dot == std::string_view::npos) return Join(part, {});
  return Join(part.substr(0, dot), part.substr(dot + 1));
}

/// The file's own name under the 8.3 rule; nothing for a name of two dots or
/// a base name longer than 8 before its dot.
std::optional<std::string> FilePart(std::string_view part) {
  if (part == "." || part == "..") return std::string(part);
  const std::size_t dot = part.find('.');
  std::string_view base = part;
  std::string_view extension;
  if (dot != std::string_view::npos) {
    if (part.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
    if (dot > 8) return std::nullopt;
    base = part.substr(0, dot);
    extension = part.substr(dot + 1);
  } else if (part.size() > 8) {
    base = part.substr(0, 8);
    extension = part.substr(8);
  }
  return Join(base, extension.substr(0, std::min<std::size_t>(extension.size(), 3)));
}

DosName DeviceName() {
  DosName device;
  device.device = true;
  return device;
}

}  // namespace

std::optional<RunError> ReadDosName(std::string_view name, bool drive_letters, DosName& read) {
  read = DosName{};
  if (name.empty()) return FailureAt(Failure::BadFileNameOrNumber);

  switch (DeviceOf(name)) {
    case DeviceKind::Keyboard: return FailureAt(Failure::BadFileMode);
    case DeviceKind::Pipe: return FailureAt(Failure::DeviceUnavailable);
    // A serial port is no place for a database of messages.
    case DeviceKind::Serial: return FailureAt(Failure::DeviceUnavailable);
    case DeviceKind::Printer:
      if (!IsPrinterTail(name.substr(5))) return FailureAt(Failure::BadFileName);
      read = DeviceName();
      return std::nullopt;
    case DeviceKind::Screen:
      read = DeviceName();
      return std::nullopt;
    case DeviceKind::None: break;
  }

  DosName result;
  if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') {
    // On a host without drive letters no drive named by one exists.
    if (!drive_letters) return FailureAt(Failure::DeviceUnavailable);
    result.drive = AsciiUpper(name[0]);
    name.remove_prefix(2);
  }

  if (std::any_of(name.begin(), name.end(), IsBadCharacter)) return FailureAt(Failure::BadFileName);

  // A drive alone names no file.
  if (name.empty()) return FailureAt(Failure::BadFileName);
  result.from_root = IsSeparator(name.front());
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    pieces.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  // pieces.back() is what follows the last separator: the file's own name.
  if (pieces.back().empty()) return FailureAt(Failure::BadFileName);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (!pieces[i].empty()) result.parts.push_back(DirectoryPart(pieces[i]));
  }
  std::optional<std::string> file = FilePart(pieces.back());
  if (!file) return FailureAt(Failure::BadFileName);
  result.parts.push_back(std::move(*file));
  // A part of blanks only names nothing once its blanks are dropped.
  for (const std::string& part : result.parts) {
    if (part.empty()) return FailureAt(Failure::BadFileName);
  }
  read = std::move(result);
  return std::nullopt;
}

DosName ParseDosName(std::string_view name, bool drive_letters) {
  DosName read;
  if (std::optional<RunError> failure = ReadDosName(name, drive_letters, read)) throw *failure;
  return read;
}

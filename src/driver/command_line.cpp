#include "driver/command_line.h"

#include <cstddef>

#include "common/ascii_text.h"

std::string TakeCommandLine(std::string_view tail) {
  // Blanks before the first word are skipped; a tab is kept.
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;

  std::string line;
  for (std::size_t i = start; i < tail.size(); ++i) {
    const char ch = tail[i];
    if (ch == '\r' || ch == '\0') break;
    line.push_back(AsciiUpper(ch));
  }
  // No cut at 126 characters: the operating system hands over the whole tail
  // here, and cutting a long path would make the program open another file.
  return line;
}

std::string TakeSender(std::string_view command_line) {
  // Columns 3 to 5 (indexes 2 to 4), up to the first blank.  A blank that
  // lands in a slot is a trailing blank of the sender and is dropped, so it
  // is simply not taken.  Only the blank ends the sender; a tab stays in it.
  std::string sender;
  for (std::size_t index = 2; index < command_line.size() && index < 5; ++index) {
    const char ch = command_line[index];
    if (ch == ' ') break;
    sender.push_back(ch);
  }
  return sender;
}

std::optional<std::string> TakeDatabaseName(std::string_view command_line) {
  const std::size_t at = command_line.find("I:");
  if (at == std::string_view::npos) return std::nullopt;
  // Everything after the colon, blanks and further words included.
  return std::string(command_line.substr(at + 2));
}

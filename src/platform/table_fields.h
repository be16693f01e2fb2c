#pragma once

// The fields of a line of one of the kernel's tables in /proc (the mounts,
// the locks): words between blanks, and whole numbers read from them.

#include <charconv>
#include <string_view>
#include <system_error>
#include <vector>

/// The words of `line` between runs of the characters in `separators`; with
/// "\n", the lines of a table that are not empty.
std::vector<std::string_view> TableFields(std::string_view line, std::string_view separators);

/// Reads all of `text` as a whole number in `base`; false, `value` left
/// unspecified, when it is empty or anything but digits of that base.
template <class Number>
bool ReadTableNumber(std::string_view text, Number& value, int base = 10) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

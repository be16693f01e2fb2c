/*
 * Compares names without regard to ASCII case and trims trailing blanks, on views without copying.
 */
#include "common/ascii_text.h"

#include <cstddef>

std::string_view WithoutTrailingBlanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  // A text of blanks alone gives an empty view.
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

#include "console/number_text.h"

std::string NumberText(std::int16_t value) {
  // Widened first, so that the magnitude of -32768 is representable.
  int magnitude = value < 0 ? -static_cast<int>(value) : static_cast<int>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude > 0);
  return (value < 0 ? "-" : " ") + digits + " ";
}

// The part of the display that is the same on every host.

#include <algorithm>

#include "platform/terminal.h"

void TakeWindowSize(Terminal& terminal, unsigned columns, unsigned rows) {
  // A window of one row has no text area.
  if (columns == 0 || rows < 2) return;
  terminal.width = static_cast<int>(std::min(columns, static_cast<unsigned>(kMostColumns)));
  terminal.height = static_cast<int>(std::min(rows, static_cast<unsigned>(kMostRows)));
}

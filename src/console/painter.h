#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/screen.h"

/// What the terminal shows, as far as the painter has brought it there: the
/// cells last painted, the attribute the terminal is set to, and how many
/// clears and bells of the screen have already been sent.
struct Painted {
  std::vector<Cell> cells;
  int width = 0;
  int height = 0;
  int attribute = -1;      ///< the SGR state last sent; -1 when unknown
  unsigned clears = 0;
  unsigned bells = 0;
  bool utf8 = true;        ///< glyphs in UTF-8, otherwise "?" outside 32 to 126
  bool colour = true;      ///< colours and blink sent; otherwise every cell is
                           ///< shown in the terminal's own colours
};

/// The ECMA-48 bytes that bring the terminal from `painted` to `screen`:
/// a clear, each changed cell at its place and in its colour, the bells.
/// Without colour, the only SGR sent is the reset to the terminal's own
/// colours; the places, glyphs, clears and bells are the same.
/// Updates `painted`.  No byte of a cell ever reaches the terminal as a
/// control.
std::string Paint(Painted& painted, const Screen& screen);

/// The SGR sequence for an attribute byte: PC colours by name onto the
/// terminal's sixteen colours, black background, SGR 5 for blinking.
std::string SgrOf(std::uint8_t attribute);

/// Cursor placement at the screen's cursor (full-line state: column width).
std::string CursorTo(const Screen& screen);

/// The bytes that take the display for the run: the cursor mark hidden.  Also
/// what takes it again when a stopped run goes on.
std::string TakeOverBytes(const Painted& painted);

/// The bytes that give the display back as the end of a run does: the
/// terminal's own colours, the cursor mark shown.  Also what a signal that
/// ends or stops the run writes.
std::string GiveBackBytes(const Painted& painted);

/// The bytes that clear the display in the screen's current colour (without
/// colour, in the terminal's own), put the
/// cursor at the top left and leave the terminal's own colours set: the clear
/// of a run whose texts go elsewhere.
std::string LoneClearBytes(const Painted& painted, const Screen& screen);

/// The bytes that leave the cursor where the screen's stands and the
/// terminal's own colours set, for text that others write onto the display
/// next; the painter no longer knows the colours set.
std::string HandOverBytes(Painted& painted, const Screen& screen);

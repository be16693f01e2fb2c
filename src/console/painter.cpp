#include "console/painter.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "common/colour_order.h"
#include "common/cp437.h"

namespace {

constexpr std::uint8_t kBlank = 32;

constexpr const char kHideCursor[] = "\x1b[?25l";
constexpr const char kShowCursor[] = "\x1b[?25h";
constexpr const char kResetColours[] = "\x1b[0m";
constexpr const char kEraseAndHome[] = "\x1b[2J\x1b[H";

/// What `Painted::attribute` holds once the terminal is set to its own
/// colours, as every cell is painted without colour: no attribute byte.
constexpr int kOwnColours = 0x100;

/// The state the terminal is set to for a cell of `attribute`.
int ShownAttribute(const Painted& painted, std::uint8_t attribute) {
  return painted.colour ? attribute : kOwnColours;
}

/// The SGR that sets the terminal to the state for `attribute`.
std::string SgrFor(const Painted& painted, std::uint8_t attribute) {
  return painted.colour ? SgrOf(attribute) : kResetColours;
}

std::string CursorPlacement(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

/// What the terminal is sent for a cell's character code.  Only glyphs are
/// sent, never a control of the terminal's: in UTF-8 every code has its code
/// page 437 picture; otherwise printable ASCII is itself and every other
/// code is "?".
std::string_view GlyphOf(std::uint8_t code, bool utf8) {
  if (utf8) return Cp437Glyph(code);
  if (code >= 32 && code <= 126) return Cp437Glyph(code);
  return "?";
}

bool SameShape(const Painted& painted, const Screen& screen) {
  return painted.width == screen.width && painted.height == screen.height &&
         painted.cells.size() == screen.cells.size();
}

}  // namespace

std::string SgrOf(std::uint8_t attribute) {
  const unsigned foreground = attribute & 0x0Fu;
  const unsigned background = (attribute >> 4) & 0x07u;
  const int base = foreground < 8 ? 30 : 90;
  std::string sgr = "\x1b[0;" + std::to_string(base + TerminalColourOf(foreground)) + ";" +
                    std::to_string(40 + TerminalColourOf(background));
  if (attribute & 0x80) sgr += ";5";
  return sgr + "m";
}

std::string CursorTo(const Screen& screen) {
  const int column = screen.column > screen.width ? screen.width : screen.column;
  return CursorPlacement(screen.row, column);
}

std::string Paint(Painted& painted, const Screen& screen) {
  std::string out;
  auto select = [&](std::uint8_t attribute) {
    const int shown = ShownAttribute(painted, attribute);
    if (painted.attribute != shown) {
      out += SgrFor(painted, attribute);
      painted.attribute = shown;
    }
  };

  if (!SameShape(painted, screen) || painted.clears != screen.clears) {
    // Only a clear writes the bottom row, so its cells carry the attribute of
    // the latest clear; the terminal's erase gives every cell that blank.
    const std::uint8_t blank = screen.At(screen.height, 1).attribute;
    select(blank);
    out += "\x1b[2J";
    painted.cells.assign(screen.cells.size(), Cell{kBlank, blank});
    painted.width = screen.width;
    painted.height = screen.height;
    painted.clears = screen.clears;
  }

  // Only the text area is drawn: the bottom row is never written but by the
  // erase above, so the terminal never scrolls from a write into its last cell.
  int next_row = 0;
  int next_column = 0;
  for (int r = 1; r < screen.height; ++r) {
    for (int c = 1; c <= screen.width; ++c) {
      const std::size_t index = screen.Index(r, c);
      const Cell& cell = screen.cells[index];
      if (painted.cells[index] == cell) continue;
      if (r != next_row || c != next_column) out += CursorPlacement(r, c);
      select(cell.attribute);
      out += GlyphOf(cell.code, painted.utf8);
      painted.cells[index] = cell;
      next_row = r;
      next_column = c + 1;
    }
  }

  for (; painted.bells < screen.bells; ++painted.bells) out += '\a';
  return out;
}

std::string TakeOverBytes(const Painted&) { return kHideCursor; }

std::string GiveBackBytes(const Painted&) { return std::string(kResetColours) + kShowCursor; }

std::string LoneClearBytes(const Painted& painted, const Screen& screen) {
  return SgrFor(painted, AttributeOf(screen.foreground)) + kEraseAndHome + kResetColours;
}

std::string HandOverBytes(Painted& painted, const Screen& screen) {
  painted.attribute = -1;
  return CursorTo(screen) + kResetColours;
}

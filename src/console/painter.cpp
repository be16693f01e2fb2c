#include "console/painter.h"

#include <array>

#include "common/cp437.h"

namespace {

/// The ECMA-48 colour offset of each PC colour 0 to 7, by name: the PC counts
/// black, blue, green, cyan, red, magenta, brown, light grey; the terminal
/// counts black, red, green, yellow, blue, magenta, cyan, white.
constexpr std::array<int, 8> kTerminalColour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::uint8_t kBlank = 32;

std::string CursorPlacement(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

/// What the terminal is sent for a cell's character code.  Only glyphs are
/// sent, never a control of the terminal's: in UTF-8 every code has its code
/// page 437 picture; otherwise printable ASCII is itself, the blank-looking
/// codes 0 and 255 are blanks and the rest is "?".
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
  std::string sgr = "\x1b[0;" + std::to_string(base + kTerminalColour[foreground % 8]) + ";" +
                    std::to_string(40 + kTerminalColour[background]);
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
    if (painted.attribute != attribute) {
      out += SgrOf(attribute);
      painted.attribute = attribute;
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
      const std::size_t index = static_cast<std::size_t>((r - 1) * screen.width + (c - 1));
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

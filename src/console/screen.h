#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

/// One character cell of the text screen: a character code and its attribute.
struct Cell {
  std::uint8_t code = 32;
  std::uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

/// The text screen as a plain array of cells, with a cursor and a current
/// colour.  Rows and columns count from 1.  Rows 1 to height - 1 are the text
/// area; row `height` is touched only by a clear.  A cursor column of
/// width + 1 is the full-line state: the next drawn character starts a new
/// line first.
struct Screen {
  int width = 80;
  int height = 25;
  std::vector<Cell> cells;      ///< width * height cells, row 1 first
  int row = 1;
  int column = 1;
  int foreground = 7;           ///< colour number 0 to 31; the background stays 0
  unsigned clears = 0;          ///< how many clears so far, for the painter
  unsigned bells = 0;           ///< how many bells so far, for the painter

  /// A blank screen of width_ × height_ cells in colour 7, or, without
  /// `with_cells`, one of that size that keeps only its colour, cursor and
  /// counts: what a console of plain texts needs, which never draws a cell.
  Screen(int width_, int height_, bool with_cells = true);
  /// The place in `cells` of row r, column c.
  std::size_t Index(int r, int c) const {
    return static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(c - 1);
  }
  Cell& At(int r, int c) { return cells[Index(r, c)]; }
  const Cell& At(int r, int c) const { return cells[Index(r, c)]; }
};

/// The attribute byte of a foreground colour number on the black background:
/// bit 7 for blinking (16 to 31), bits 3 to 0 the colour.
std::uint8_t AttributeOf(int foreground);

/// Blanks every cell, row `height` included, in the current attribute; the
/// cursor goes to row 1, column 1.
void Clear(Screen& screen);

/// Makes `foreground` the current colour; outside 0 to 31 it fails with
/// IllegalFunctionCall.
void SetColour(Screen& screen, int foreground);

/// Moves to column 1 of the next row, scrolling rows 1 to height - 1 when the
/// cursor is on the last row of the text area.
void LineBreak(Screen& screen);

/// Writes one character code: controls act, every other code is drawn.
void PutCode(Screen& screen, std::uint8_t code);

/// Shows a text with the fit rule, then a line break when asked for.
void ShowText(Screen& screen, std::string_view text, bool line_break);

/// Shows the NumberText of an integer, then a line break when asked for.
void ShowInteger(Screen& screen, std::int16_t value, bool line_break);

#include "console/screen.h"

#include <algorithm>

#include "console/number_text.h"
#include "common/run_error.h"

namespace {

/// Character codes that act on the cursor instead of being drawn.
enum ControlCode : std::uint8_t {
  kBell = 7,
  kTab = 9,
  kLineFeed = 10,
  kHome = 11,
  kFormFeed = 12,
  kCarriageReturn = 13,
  kCursorRight = 28,
  kCursorLeft = 29,
  kCursorUp = 30,
  kCursorDown = 31,
};

constexpr std::uint8_t kBlank = 32;

/// The last row of the text area; the bottom row lies outside it.
int LastTextRow(const Screen& screen) { return screen.height - 1; }

/// Puts a character into the cursor cell in the current colour, starting a
/// new line first when the cursor is in the full-line state.
void Draw(Screen& screen, std::uint8_t code) {
  if (screen.column > screen.width) LineBreak(screen);
  screen.At(screen.row, screen.column) = Cell{code, AttributeOf(screen.foreground)};
  ++screen.column;
}

/// Writes an item with the fit rule: an item that does not fit in the rest
/// of the line, and does not start in column 1, starts on a new line.
void ShowItem(Screen& screen, std::string_view item, bool line_break) {
  const auto room = static_cast<std::size_t>(std::max(0, screen.width - screen.column + 1));
  if (item.size() > room && screen.column > 1) LineBreak(screen);
  for (char ch : item) PutCode(screen, static_cast<std::uint8_t>(ch));
  if (line_break) LineBreak(screen);
}

}  // namespace

Screen::Screen(int width_, int height_, bool with_cells)
    : width(width_),
      height(height_),
      cells(with_cells ? static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) : 0,
            Cell{kBlank, 0x07}) {}

std::uint8_t AttributeOf(int foreground) {
  const int blink = foreground >= 16 ? 0x80 : 0x00;
  return static_cast<std::uint8_t>(blink | (foreground % 16));
}

void Clear(Screen& screen) {
  std::fill(screen.cells.begin(), screen.cells.end(),
            Cell{kBlank, AttributeOf(screen.foreground)});
  screen.row = 1;
  screen.column = 1;
  ++screen.clears;
}

void SetColour(Screen& screen, int foreground) {
  if (foreground < 0 || foreground > 31) Raise(Failure::IllegalFunctionCall);
  screen.foreground = foreground;
}

void LineBreak(Screen& screen) {
  screen.column = 1;
  const int last = LastTextRow(screen);
  if (screen.row < last) {
    ++screen.row;
    return;
  }
  // Rows 2 to last move up by one; the bottom row stays where it is.
  const auto width = static_cast<std::ptrdiff_t>(screen.width);
  const auto area_begin = screen.cells.begin();
  const auto area_end = area_begin + static_cast<std::ptrdiff_t>(last) * width;
  std::copy(area_begin + width, area_end, area_begin);
  std::fill(area_end - width, area_end, Cell{kBlank, AttributeOf(screen.foreground)});
  screen.row = last;
}

void PutCode(Screen& screen, std::uint8_t code) {
  const int last = LastTextRow(screen);
  switch (code) {
    case kBell:
      ++screen.bells;
      break;
    case kTab:
      // A screen narrower than eight columns has no stop after column 1: the
      // tab ends at the end of the line there, or it would draw for ever.
      do {
        Draw(screen, kBlank);
      } while ((screen.column - 1) % 8 != 0 &&
               !(screen.width < 8 && screen.column > screen.width));
      break;
    case kLineFeed:
    case kCarriageReturn:
      LineBreak(screen);
      break;
    case kHome:
      screen.row = 1;
      screen.column = 1;
      break;
    case kFormFeed:
      Clear(screen);
      break;
    case kCursorRight:
      if (screen.column < screen.width) {
        ++screen.column;
      } else if (screen.row < last) {
        ++screen.row;
        screen.column = 1;
      }
      break;
    case kCursorLeft:
      if (screen.column > 1) {
        --screen.column;
      } else if (screen.row > 1) {
        --screen.row;
        screen.column = screen.width;
      }
      break;
    case kCursorUp:
      if (screen.row > 1) --screen.row;
      break;
    case kCursorDown:
      if (screen.row < last) ++screen.row;
      break;
    default:
      Draw(screen, code);
      break;
  }
}

void ShowText(Screen& screen, std::string_view text, bool line_break) {
  ShowItem(screen, text, line_break);
}

void ShowInteger(Screen& screen, std::int16_t value, bool line_break) {
  ShowItem(screen, NumberText(value), line_break);
}

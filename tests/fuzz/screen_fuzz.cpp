// The screen model under any sequence of clear, colour, text and number on a
// screen of any size the terminal can hand over: the cursor stays inside the
// text area (or in the full-line state) and the bottom row changes only by a
// clear, whether asked for or a form feed inside a text.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/screen.h"
#include "fuzz_check.h"
#include "platform/terminal.h"

namespace {

std::vector<Cell> BottomRow(const Screen& screen) {
  const auto begin = screen.cells.end() - screen.width;
  return {begin, screen.cells.end()};
}

void CheckCursor(const Screen& screen) {
  Check(screen.cells.size() ==
            static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height),
        "the screen lost or gained cells");
  Check(screen.row >= 1 && screen.row <= screen.height - 1, "the cursor row left the text area");
  Check(screen.column >= 1 && screen.column <= screen.width + 1,
        "the cursor column left 1 to width + 1");
}

void CheckCleared(const Screen& screen) {
  Check(screen.row == 1 && screen.column == 1, "a clear left the cursor away from the home");
  // Compared as bytes: a comparison per cell would spend the run on the
  // fuzzer's tracing of comparisons.
  static_assert(sizeof(Cell) == 2);
  const std::vector<Cell> blanks(screen.cells.size(), Cell{32, AttributeOf(screen.foreground)});
  Check(std::memcmp(screen.cells.data(), blanks.data(), blanks.size() * sizeof(Cell)) == 0,
        "a clear left a cell that is not a blank in the current colour");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // Most inputs get a screen of up to 132 x 60 and one in sixteen one up to
  // the largest the terminal hands over, where every scroll moves many cells.
  const bool large = input.ConsumeIntegralInRange<int>(0, 15) == 0;
  const int width = input.ConsumeIntegralInRange<int>(1, large ? kMostColumns : 132);
  const int height = input.ConsumeIntegralInRange<int>(2, large ? kMostRows : 60);
  Screen screen(width, height);
  CheckCursor(screen);

  while (input.remaining_bytes() > 0) {
    const std::vector<Cell> bottom = BottomRow(screen);
    const unsigned clears = screen.clears;
    bool may_clear = false;
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        Clear(screen);
        CheckCleared(screen);
        may_clear = true;
        break;
      case 1: {
        const int colour = input.ConsumeIntegral<int>();
        const int before = screen.foreground;
        try {
          SetColour(screen, colour);
          Check(colour >= 0 && colour <= 31, "a colour outside 0 to 31 was taken");
          Check(screen.foreground == colour, "the colour was not taken");
        } catch (const RunError& error) {
          CheckRaised(error, {Failure::IllegalFunctionCall});
          Check(colour < 0 || colour > 31, "a colour inside 0 to 31 was refused");
          Check(screen.foreground == before, "a refused colour changed the colour");
        }
        break;
      }
      case 2: {
        const std::string text = input.ConsumeRandomLengthString(2 * kMostColumns);
        const bool line_break = input.ConsumeBool();
        may_clear = text.find('\f') != std::string::npos;
        ShowText(screen, text, line_break);
        break;
      }
      case 3: {
        const auto value = input.ConsumeIntegral<std::int16_t>();
        ShowInteger(screen, value, input.ConsumeBool());
        break;
      }
    }
    CheckCursor(screen);
    if (!may_clear) {
      Check(screen.clears == clears, "a clear came from neither Clear nor a form feed");
      Check(BottomRow(screen) == bottom, "the bottom row changed without a clear");
    }
  }
  return 0;
}

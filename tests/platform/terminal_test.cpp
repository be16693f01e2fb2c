#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "console/screen.h"

namespace {

struct WindowCase {
  unsigned columns;
  unsigned rows;
  int width;
  int height;
};

TEST(TakeWindowSize, TakesTheReportUpToTheMost) {
  const WindowCase kCases[] = {
      {0, 0, 80, 25},        // no report
      {132, 1, 80, 25},      // one row: no text area
      {0, 43, 80, 25},
      {132, 43, 132, 43},
      {1, 2, 1, 2},
      {1024, 512, 1024, 512},
      {1025, 513, 1024, 512},
      // The largest size a terminal can be set to: the screen once held
      // 65535 x 65535 cells, a count that overflows an int.
      {65535, 65535, 1024, 512},
      {65535, 30, 1024, 30},
  };
  for (const WindowCase& c : kCases) {
    Terminal terminal;
    TakeWindowSize(terminal, c.columns, c.rows);
    EXPECT_EQ(terminal.width, c.width) << c.columns << " x " << c.rows;
    EXPECT_EQ(terminal.height, c.height) << c.columns << " x " << c.rows;
  }
}

TEST(TakeWindowSize, TheLargestWindowGivesAScreenOfItsSize) {
  Terminal terminal;
  TakeWindowSize(terminal, 65535, 65535);
  Screen screen(terminal.width, terminal.height);
  EXPECT_EQ(screen.cells.size(), static_cast<std::size_t>(kMostColumns) * kMostRows);
  ShowText(screen, std::string(3 * kMostColumns, 'x'), true);
  EXPECT_EQ(screen.At(3, kMostColumns).code, 'x');
  EXPECT_EQ(screen.row, 4);
}

}  // namespace

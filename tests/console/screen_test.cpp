#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "common/run_error.h"

namespace {

/// The character codes of one screen row, as a string.
std::string RowText(const Screen& screen, int row) {
  std::string text;
  for (int c = 1; c <= screen.width; ++c) text += static_cast<char>(screen.At(row, c).code);
  return text;
}

/// `text` padded with blanks to the screen's width.
std::string Padded(const Screen& screen, std::string text) {
  text.resize(static_cast<std::size_t>(screen.width), ' ');
  return text;
}

TEST(Screen, StartsBlankInLightGrey) {
  const Screen screen(10, 4);
  ASSERT_EQ(screen.cells.size(), 40u);
  for (const Cell& cell : screen.cells) EXPECT_EQ(cell, (Cell{32, 0x07}));
}

// A screen without cells, as plain texts use it: its clears, cursor and
// colour act as on a full one.
TEST(Screen, WithoutCellsKeepsColourCursorAndClears) {
  Screen screen(80, 25, false);
  EXPECT_TRUE(screen.cells.empty());
  EXPECT_EQ(screen.width, 80);
  EXPECT_EQ(screen.height, 25);
  screen.row = 5;
  screen.column = 9;
  SetColour(screen, 12);
  Clear(screen);
  EXPECT_TRUE(screen.cells.empty());
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.column, 1);
  EXPECT_EQ(screen.clears, 1u);
  EXPECT_EQ(screen.foreground, 12);
}

TEST(Screen, NumberAfterTextEndsInATrailingBlank) {
  Screen screen(80, 25);
  const std::string text = "Number of Messages defined in this database is ";
  ASSERT_EQ(text.size(), 47u);
  ShowText(screen, text, false);
  ShowInteger(screen, 12, true);
  EXPECT_EQ(RowText(screen, 1), Padded(screen, text + " 12 "));
  EXPECT_EQ(RowText(screen, 1).substr(50, 1), " ");
  EXPECT_EQ(screen.row, 2);
  EXPECT_EQ(screen.column, 1);
}

TEST(Screen, FullWidthTextWithBreakLeavesNoEmptyLine) {
  Screen screen(80, 25);
  ShowText(screen, std::string(80, 'a'), true);
  ShowText(screen, "b", false);
  EXPECT_EQ(RowText(screen, 1), std::string(80, 'a'));
  EXPECT_EQ(RowText(screen, 2), Padded(screen, "b"));
  EXPECT_EQ(screen.row, 2);
  EXPECT_EQ(screen.column, 2);
}

TEST(Screen, TextOneOverTheWidthWrapsOneCharacter) {
  Screen screen(80, 25);
  ShowText(screen, std::string(80, 'a') + "b", false);
  EXPECT_EQ(RowText(screen, 1), std::string(80, 'a'));
  EXPECT_EQ(RowText(screen, 2), Padded(screen, "b"));
  EXPECT_EQ(screen.column, 2);
}

TEST(Screen, IntegerAfterFullLineStartsTheNextLine) {
  Screen screen(80, 25);
  ShowText(screen, std::string(80, 'a'), false);
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.column, 81);
  ShowInteger(screen, 5, true);
  EXPECT_EQ(RowText(screen, 2), Padded(screen, " 5 "));
  EXPECT_EQ(RowText(screen, 3), Padded(screen, ""));
  EXPECT_EQ(screen.row, 3);
  EXPECT_EQ(screen.column, 1);
}

/// A text of some length from column 1, then an integer: where the integer starts.
struct FitCase {
  int text_length;
  std::int16_t value;
  int row;
  int column;
};

TEST(Screen, IntegerFitsWholeOrStartsTheNextLine) {
  const FitCase cases[] = {
      {74, 123, 1, 75},   // " 123 " in columns 75 to 79
      {75, 123, 1, 76},   // exactly to column 80
      {76, 123, 2, 1},    // one column short
      {76, 1234, 2, 1},
      {0, 32767, 1, 1},
  };
  for (const auto& c : cases) {
    Screen screen(80, 25);
    ShowText(screen, std::string(static_cast<std::size_t>(c.text_length), 'a'), false);
    ShowInteger(screen, c.value, false);
    const std::string number = std::to_string(c.value);
    EXPECT_EQ(screen.At(c.row, c.column + 1).code, number[0]) << c.text_length << " " << c.value;
    EXPECT_EQ(screen.At(c.row, c.column).code, ' ');
  }
}

TEST(Screen, LongItemFromAColumnPastOneStartsTheNextLineThenWraps) {
  Screen screen(10, 4);
  ShowText(screen, "ab", false);
  ShowText(screen, "0123456789XY", false);
  EXPECT_EQ(RowText(screen, 1), Padded(screen, "ab"));
  EXPECT_EQ(RowText(screen, 2), "0123456789");
  EXPECT_EQ(RowText(screen, 3), Padded(screen, "XY"));
}

TEST(Screen, EmptyTextWithBreakOnlyMovesDown) {
  Screen screen(10, 4);
  ShowText(screen, "ab", false);
  ShowText(screen, "", true);
  ShowText(screen, "", true);
  EXPECT_EQ(screen.row, 3);
  EXPECT_EQ(screen.column, 1);
  EXPECT_EQ(RowText(screen, 1), Padded(screen, "ab"));
  EXPECT_EQ(RowText(screen, 2), Padded(screen, ""));
}

TEST(Screen, ScrollingMovesOnlyTheTextArea) {
  Screen screen(10, 4);  // text area rows 1 to 3, row 4 outside it
  SetColour(screen, 12);
  Clear(screen);
  SetColour(screen, 14);
  for (const char* line : {"L1", "L2", "L3", "L4"}) ShowText(screen, line, true);

  EXPECT_EQ(RowText(screen, 1), Padded(screen, "L3"));
  EXPECT_EQ(RowText(screen, 2), Padded(screen, "L4"));
  EXPECT_EQ(screen.row, 3);
  EXPECT_EQ(screen.column, 1);
  EXPECT_EQ(screen.At(1, 3).attribute, 0x0C);  // moved up, keeps the colour of the clear
  EXPECT_EQ(screen.At(2, 3).attribute, 0x0E);  // a row brought in by an earlier scroll
  for (int c = 1; c <= screen.width; ++c) {
    EXPECT_EQ(screen.At(3, c), (Cell{32, 0x0E})) << "new row, column " << c;
  }

  for (int i = 0; i < 20; ++i) ShowText(screen, "0123456789abc", true);
  EXPECT_EQ(RowText(screen, 2), Padded(screen, "abc"));
  for (int c = 1; c <= screen.width; ++c) {
    EXPECT_EQ(screen.At(4, c), (Cell{32, 0x0C})) << "bottom row, column " << c;
  }
}

/// A cursor move by one control code: start, code, end.
struct MoveCase {
  int row, column;
  std::uint8_t code;
  int end_row, end_column;
};

TEST(Screen, ControlCodesMoveTheCursorWithoutDrawing) {
  const MoveCase cases[] = {
      {1, 5, 28, 1, 6},   {1, 10, 28, 2, 1},  {3, 10, 28, 3, 10},
      {2, 5, 29, 2, 4},   {2, 1, 29, 1, 10},  {1, 1, 29, 1, 1},
      {2, 3, 30, 1, 3},   {1, 3, 30, 1, 3},
      {2, 3, 31, 3, 3},   {3, 3, 31, 3, 3},
      {3, 7, 11, 1, 1},
      {2, 5, 10, 3, 1},   {2, 5, 13, 3, 1},
      {1, 4, 7, 1, 4},
  };
  for (const auto& c : cases) {
    Screen screen(10, 4);
    ShowText(screen, "abc", false);
    const auto before = screen.cells;
    screen.row = c.row;
    screen.column = c.column;
    PutCode(screen, c.code);
    EXPECT_EQ(screen.row, c.end_row) << "code " << int{c.code} << " from " << c.row << "," << c.column;
    EXPECT_EQ(screen.column, c.end_column) << "code " << int{c.code} << " from " << c.row << "," << c.column;
    EXPECT_EQ(screen.cells, before) << "code " << int{c.code};
  }
}

TEST(Screen, BellIsCountedNotDrawn) {
  Screen screen(10, 4);
  ShowText(screen, "a\x07\x07" "b", false);
  EXPECT_EQ(screen.bells, 2u);
  EXPECT_EQ(RowText(screen, 1), Padded(screen, "ab"));
}

TEST(Screen, FormFeedClearsEveryRowInTheCurrentColour) {
  Screen screen(10, 4);
  ShowText(screen, "abc", true);
  SetColour(screen, 3);
  ShowText(screen, "de\x0c", false);
  EXPECT_EQ(screen.clears, 1u);
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.column, 1);
  for (const Cell& cell : screen.cells) EXPECT_EQ(cell, (Cell{32, 0x03}));
}

/// A tab from a column on a screen of some width: where it ends and how many
/// blanks it draws.
struct TabCase {
  int width;
  int column;
  int end_row, end_column;
  int blanks;
};

TEST(Screen, TabDrawsBlanksToTheNextTabStop) {
  const TabCase cases[] = {
      {80, 1, 1, 9, 8},
      {80, 8, 1, 9, 1},    // at least one blank, here also the last
      {80, 9, 1, 17, 8},
      {80, 80, 1, 81, 1},  // ends in the full-line state
      {10, 9, 2, 9, 10},   // two blanks on row 1, wraps, eight on row 2
      // Narrower than eight columns: to the end of the line (these never ended).
      {5, 1, 1, 6, 5},
      {5, 6, 2, 6, 5},     // from the full-line state: a new line, then all of it
      {7, 3, 1, 8, 5},
      {1, 1, 1, 2, 1},
  };
  for (const auto& c : cases) {
    Screen screen(c.width, 4);
    for (Cell& cell : screen.cells) cell.code = '.';
    SetColour(screen, 10);
    screen.column = c.column;
    PutCode(screen, 9);
    int blanks = 0;
    for (const Cell& cell : screen.cells) blanks += cell == Cell{32, 0x0A} ? 1 : 0;
    EXPECT_EQ(screen.row, c.end_row) << c.width << "/" << c.column;
    EXPECT_EQ(screen.column, c.end_column) << c.width << "/" << c.column;
    EXPECT_EQ(blanks, c.blanks) << c.width << "/" << c.column;
  }
}

TEST(Screen, NonControlCodesAreDrawnInTheCurrentColour) {
  Screen screen(10, 4);
  SetColour(screen, 28);
  const std::string codes = std::string("\x00\x08\x1b\x7f\xff\x01", 6);
  ShowText(screen, codes, false);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const Cell& cell = screen.At(1, static_cast<int>(i) + 1);
    EXPECT_EQ(cell.code, static_cast<std::uint8_t>(codes[i])) << i;
    EXPECT_EQ(cell.attribute, 0x8C) << i;
  }
  EXPECT_EQ(screen.column, 7);
}

TEST(Screen, CellsKeepTheColourTheyWereWrittenIn) {
  Screen screen(10, 4);
  SetColour(screen, 12);
  ShowText(screen, "a", false);
  SetColour(screen, 28);
  ShowText(screen, "b", false);
  EXPECT_EQ(screen.At(1, 1).attribute, 0x0C);
  EXPECT_EQ(screen.At(1, 2).attribute, 0x8C);
  EXPECT_EQ(screen.At(1, 3).attribute, 0x07);
}

/// A colour number and its attribute byte on black.
struct AttributeCase {
  int colour;
  std::uint8_t attribute;
};

TEST(Screen, AttributeOfColourNumbers) {
  const AttributeCase cases[] = {
      {0, 0x00},  {3, 0x03},  {7, 0x07},  {9, 0x09},  {10, 0x0A}, {11, 0x0B},
      {12, 0x0C}, {14, 0x0E}, {15, 0x0F}, {16, 0x80}, {28, 0x8C}, {31, 0x8F},
  };
  for (const auto& c : cases) EXPECT_EQ(AttributeOf(c.colour), c.attribute) << c.colour;
}

TEST(Screen, ColourOutsideTheRangeFailsWithFive) {
  for (int colour : {32, -1, 255}) {
    Screen screen(10, 4);
    SetColour(screen, 11);
    try {
      SetColour(screen, colour);
      ADD_FAILURE() << colour << " was accepted";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, NumberOf(Failure::IllegalFunctionCall)) << colour;
    }
    EXPECT_EQ(screen.foreground, 11) << colour;
  }
}

}  // namespace

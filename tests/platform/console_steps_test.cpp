/*
 * Checks how painter bytes, text mixed with escape sequences, are cut into console steps. The
 * replay tests draw on a Screen, pass the painter's bytes through ConsoleSteps and apply the steps
 * to a small model console, whose cells, cursor and attribute must then agree with the Screen. One
 * Painted and one model carry their state through take-over, paint, hand-over and give-back, so
 * those calls depend on their order. The table tests skip the painter and compare the steps cut
 * from literal byte strings.
 */
#include "platform/console_steps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/painter.h"
#include "console/screen.h"
#include "platform/wide_text.h"

namespace {

using Kind = ConsoleStep::Kind;

/// A console window as the Windows host drives it without escape sequences:
/// cells of code page 437 codes and attributes, a cursor, a current
/// attribute.  Text is written as WriteConsoleW writes it: one cell per
/// UTF-16 character, moving the cursor on.
struct ConsoleModel {
  int width;
  int height;
  std::vector<Cell> cells;
  int row = 1;
  int column = 1;
  int attribute = 0x1E;  // the console's own colours: anything but the run's
  int own_attribute = 0x1E;
  bool cursor_visible = true;
  int bells = 0;

  ConsoleModel(int w, int h) : width(w), height(h), cells(static_cast<std::size_t>(w * h)) {}
  // Rows and columns count from 1: on 20 columns, row 2 column 1 is index 20. Nothing is
  // range-checked here.
  Cell& At(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * width + (c - 1))]; }

  void Apply(const std::vector<ConsoleStep>& steps) {
    for (const ConsoleStep& step : steps) {
      switch (step.kind) {
        case Kind::Text:
          // One UTF-16 unit per cell is enough, since every code page 437 character has a
          // single-unit form.
          for (char16_t unit : Utf16FromUtf8(step.text)) {
            // A failed ASSERT leaves only Apply: the remaining steps are skipped, but the calling
            // test goes on to its own checks.
            ASSERT_GE(unit, u' ') << "a control reached the console";
            ASSERT_LE(row, height);
            At(row, column) = {static_cast<std::uint8_t>(Cp437FromUtf16({&unit, 1})[0]),
                               static_cast<std::uint8_t>(attribute)};
            // The wrap comes at once and nothing scrolls: filling the last cell of the bottom row
            // leaves row at height + 1, which fails only if more text follows.
            if (++column > width) {
              column = 1;
              ++row;
            }
          }
          break;
        case Kind::CursorTo:
          row = step.row;
          column = step.column;
          break;
        case Kind::Clear:
          // Blanks take the attribute current at this moment, so a colour step has to come before
          // the clear. The cursor stays where it was.
          for (Cell& cell : cells) cell = {32, static_cast<std::uint8_t>(attribute)};
          break;
        case Kind::Attribute: attribute = step.attribute; break;
        case Kind::ConsoleAttribute: attribute = own_attribute; break;
        case Kind::HideCursor: cursor_visible = false; break;
        case Kind::ShowCursor: cursor_visible = true; break;
        case Kind::Bell: ++bells; break;
      }
    }
  }
};

TEST(ConsoleSteps, ReplayedOnAConsoleTheyGiveThePaintersScreen) {
  Screen screen(20, 6);
  Painted painted;
  painted.utf8 = true;
  ConsoleModel console(20, 6);
  console.Apply(ConsoleSteps(TakeOverBytes(painted)));
  EXPECT_FALSE(console.cursor_visible);

  SetColour(screen, 14);
  Clear(screen);
  SetColour(screen, 11);
  // Code 01h must arrive as its picture character; sent raw, it would fail the model's check for
  // controls.
  ShowText(screen, "Oskiver \x01\xb0\xdb\xff\x7f", true);
  SetColour(screen, 28);
  // The text has 21 characters, so its "!" lands on the next row.
  ShowText(screen, "Invalid Command Line!", true);  // wraps on the 20 columns
  SetColour(screen, 9);
  ShowInteger(screen, -32768, false);
  ShowText(screen, "\a", false);
  console.Apply(ConsoleSteps(Paint(painted, screen)));
  // Blinking, which a console cannot show, is dropped: 8Ch shows as 0Ch.
  for (int r = 1; r < screen.height; ++r) {
    for (int c = 1; c <= screen.width; ++c) {
      Cell expected = screen.At(r, c);
      expected.attribute &= 0x7F;
      EXPECT_EQ(console.At(r, c), expected) << "row " << r << " column " << c;
    }
  }
  // The loop above stops short of row 6, which must still have colour 14 from the clear, not the
  // later 11, 28 or 9.
  EXPECT_EQ(console.At(6, 1).attribute, 0x0E) << "the bottom row blanked in the clear's colour";
  EXPECT_EQ(console.bells, 1);

  console.Apply(ConsoleSteps(HandOverBytes(painted, screen)));
  EXPECT_EQ(console.row, screen.row);
  EXPECT_EQ(console.column, screen.column);
  EXPECT_EQ(console.attribute, console.own_attribute);
  console.Apply(ConsoleSteps(GiveBackBytes(painted)));
  EXPECT_TRUE(console.cursor_visible);
}

TEST(ConsoleSteps, TheLoneClearBlanksInTheScreensColour) {
  Screen screen(10, 4);
  SetColour(screen, 12);
  Clear(screen);
  ConsoleModel console(10, 4);
  // No take-over precedes this, so the bytes alone must set the colour, clear, and return to the
  // console's own attribute.
  console.Apply(ConsoleSteps(LoneClearBytes(Painted{}, screen)));
  for (const Cell& cell : console.cells) EXPECT_EQ(cell, (Cell{32, 0x0C}));
  EXPECT_EQ(console.row, 1);
  EXPECT_EQ(console.column, 1);
  EXPECT_EQ(console.attribute, console.own_attribute);
}

struct StepCase {
  std::string bytes;
  std::vector<Kind> kinds;
  // Not compared in cases whose last step is of another kind.
  int attribute;  ///< of the last step, for a colour
};

TEST(ConsoleSteps, CutsEachSequence) {
  // Escape colours and console attributes swap the red and blue bits: 33 (red and green) becomes 6
  // and 44 (blue) becomes 10h, giving 16h. A bright 91 becomes 4 + 8 = 0Ch, and the blink 5 adds
  // nothing.
  const StepCase kCases[] = {
      {"\x1b[0;91;40;5m", {Kind::Attribute}, 0x0C},
      {"\x1b[0;33;44m", {Kind::Attribute}, 0x16},
      {"\x1b[0;97;40m", {Kind::Attribute}, 0x0F},
      {"\x1b[0;30;47m", {Kind::Attribute}, 0x70},
      {"\x1b[0m", {Kind::ConsoleAttribute}, 0x07},
      {"\x1b[m", {Kind::ConsoleAttribute}, 0x07},
      {"ab\x1b[2Jc", {Kind::Text, Kind::Clear, Kind::Text}, 0x07},
      {"\x1b[?25l\x1b[?25h", {Kind::HideCursor, Kind::ShowCursor}, 0x07},
      {"\a\a", {Kind::Bell, Kind::Bell}, 0x07},
      // What the painter never sends is passed over, never shown as text.
      {"\x1b[?1049h\x1b[K\x1b" "7x", {Kind::Text}, 0x07},
      {"x\x1b[12", {Kind::Text}, 0x07},
  };
  for (const StepCase& c : kCases) {
    const std::vector<ConsoleStep> steps = ConsoleSteps(c.bytes);
    std::vector<Kind> kinds;
    for (const ConsoleStep& step : steps) kinds.push_back(step.kind);
    EXPECT_EQ(kinds, c.kinds) << c.bytes.substr(1);
    if (!steps.empty() && steps.back().kind == Kind::Attribute) {
      EXPECT_EQ(steps.back().attribute, c.attribute) << c.bytes.substr(1);
    }
  }
  // The literal is split because the hex escape would otherwise take in the 7. Only the lone ESC
  // is dropped; the characters after it remain text.
  const std::vector<ConsoleStep> text = ConsoleSteps("\x1b[?1049h\x1b[K\x1b" "7x");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].text, "7x");
}

TEST(ConsoleSteps, CursorPlacementsCountFromOne) {
  struct Case {
    std::string bytes;
    int row;
    int column;
  };
  // A missing or zero parameter counts as 1, so "[5H" means row 5, column 1.
  const Case kCases[] = {{"\x1b[3;17H", 3, 17}, {"\x1b[H", 1, 1}, {"\x1b[5H", 5, 1},
                         {"\x1b[0;0H", 1, 1}, {"\x1b[24;80H", 24, 80}};
  for (const Case& c : kCases) {
    const std::vector<ConsoleStep> steps = ConsoleSteps(c.bytes);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, Kind::CursorTo);
    EXPECT_EQ(steps[0].row, c.row);
    EXPECT_EQ(steps[0].column, c.column);
    EXPECT_EQ(steps[0].raw, c.bytes);
  }
}

}  // namespace

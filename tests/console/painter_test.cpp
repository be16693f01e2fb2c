/*
 * Checks the bytes the painter sends, partly against exact strings and partly by feeding them to a
 * small terminal model. A test changes a Screen, Paint turns the difference from what Painted
 * remembers into bytes, and Terminal replays them so that Shows can compare the cells. Painted and
 * Terminal must live through the same sequence of paints, since later output relies on what
 * earlier output left on the display. The last group repeats the checks with colour off, where the
 * reset is the one SGR sequence allowed.
 */
#include "console/painter.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/cp437.h"
#include "platform/terminal.h"

namespace {

/// One character of the painter's output: its code point and its bytes.
struct Decoded {
  char32_t code_point;
  std::string bytes;
};

/// Splits UTF-8 into characters; a malformed sequence fails the test.
std::vector<Decoded> DecodeUtf8(const std::string& text) {
  std::vector<Decoded> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Lead bytes 0x80 to 0xC1 get length 0: they are continuation bytes or could only start an
    // overlong form.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) {
      ADD_FAILURE() << "malformed UTF-8 at byte " << i;
      return out;
    }
    // The mask keeps the payload bits of the lead byte, 0x1F for two bytes, 0x0F for three and
    // 0x07 for four. A single byte is taken whole, as the mask would cut bit 6 off 'A'.
    char32_t cp = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        ADD_FAILURE() << "malformed UTF-8 at byte " << i + k;
        return out;
      }
      cp = (cp << 6) | (next & 0x3F);
    }
    out.push_back({cp, text.substr(i, length)});
    i += length;
  }
  return out;
}

/// A terminal that takes only the sequences the painter may send: SGR (a
/// colour or the reset), cursor placement, erase display, BEL and glyphs.  Anything else, a glyph outside
/// the screen or on its bottom row, fails the test.  Each cell remembers its
/// glyph and the SGR it was drawn or erased in.
struct Terminal {
  /// A terminal cell: the glyph shown and the SGR in force when it was put there.
  struct Slot {
    std::string glyph;
    std::string sgr;
    bool operator==(const Slot&) const = default;
  };
  int width;
  int height;
  // Row by row, the bottom row included. A slot starts with an empty glyph, which differs from a
  // blank, so a cell neither drawn nor erased does not pass for a blank one.
  std::vector<Slot> slots;
  // Row and column count from 1, as in the placement sequence.
  int row = 1;
  int column = 1;
  std::string sgr;
  int bells = 0;

  Terminal(int w, int h) : width(w), height(h), slots(static_cast<std::size_t>(w * h)) {}

  // Position, SGR and cells carry over from one call to the next, so output can be fed paint by
  // paint. Each sequence must be complete within one call.
  void Feed(const std::string& bytes) {
    // A colour sequence must begin with 0, so that no blink or brightness lingers from the one
    // before, and must name both foreground and background.
    static const std::regex kSgr("\x1b\\[0;(3[0-7]|9[0-7]);4[0-7](;5)?m");
    static const std::regex kPlace("\x1b\\[([0-9]+);([0-9]+)H");
    const auto chars = DecodeUtf8(bytes);
    for (std::size_t i = 0; i < chars.size(); ++i) {
      const char32_t cp = chars[i].code_point;
      if (cp == 0x1B) {
        // ESC, "[", parameter bytes, one final byte.
        std::string sequence = "\x1b";
        std::size_t j = i + 1;
        if (j < chars.size() && chars[j].code_point == '[') sequence += chars[j++].bytes;
        // The range 0x30 to 0x3F also holds '?', so a sequence such as the one hiding the cursor
        // is read whole and then reported as unexpected.
        while (j < chars.size() && chars[j].code_point >= 0x30 && chars[j].code_point < 0x40) {
          sequence += chars[j].bytes;
          ++j;
        }
        if (j < chars.size()) sequence += chars[j].bytes;
        // Stops on the final byte; the loop's own increment steps past it.
        i = j;
        std::smatch match;
        if (std::regex_match(sequence, kSgr)) {
          sgr = sequence;
        } else if (sequence == "\x1b[0m") {
          sgr.clear();  // the terminal's own colours
        } else if (std::regex_match(sequence, match, kPlace)) {
          row = std::stoi(match[1]);
          column = std::stoi(match[2]);
        } else if (sequence == "\x1b[2J") {
          // Erasing fills the cells with blanks in the SGR in force and leaves row and column
          // where they are.
          for (Slot& slot : slots) slot = {" ", sgr};
        } else {
          ADD_FAILURE() << "unexpected sequence ESC" << sequence.substr(1);
        }
      } else if (cp == 7) {
        // Tested ahead of the control check below, which would reject it.
        ++bells;
      } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
        ADD_FAILURE() << "raw control " << static_cast<unsigned>(cp);
      } else if (row < 1 || row >= height || column < 1 || column > width) {
        ADD_FAILURE() << "glyph at " << row << "," << column << " outside the text area";
      } else {
        slots[static_cast<std::size_t>((row - 1) * width + (column - 1))] = {chars[i].bytes, sgr};
        // No wrap at the right edge: after the last column the position is width + 1, and a
        // further glyph fails unless a placement comes first.
        ++column;
      }
    }
  }

  /// Whether the terminal shows `screen`, glyphs as `utf8` says, in the
  /// screen's colours or, without `colour`, every cell in its own.
  ::testing::AssertionResult Shows(const Screen& screen, bool utf8 = true,
                                   bool colour = true) const {
    // Covers the bottom row too, which can match only through an erase, as Feed refuses glyphs
    // there.
    for (int r = 1; r <= screen.height; ++r) {
      for (int c = 1; c <= screen.width; ++c) {
        const Cell& cell = screen.At(r, c);
        const std::string glyph = utf8 ? std::string(Cp437Glyph(cell.code))
                                       : cell.code >= 32 && cell.code <= 126
                                             ? std::string(1, static_cast<char>(cell.code))
                                             : "?";
        // Without colour the wanted SGR is empty, which is what the reset leaves in a slot.
        const Slot want{glyph, colour ? SgrOf(cell.attribute) : ""};
        const Slot& got = slots[static_cast<std::size_t>((r - 1) * width + (c - 1))];
        if (!(got == want)) {
          return ::testing::AssertionFailure()
                 << "cell " << r << "," << c << " shows \"" << got.glyph << "\" in \""
                 << got.sgr.substr(1) << "\"";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

/// A 32 x 10 screen holding every code, 0 to 255, in the first cells of its
/// 9 text rows, each in a colour of its own.
Screen EveryCode() {
  Screen screen(32, 10);
  Clear(screen);
  // The 256 codes fill 8 rows of 32, and code % 32 runs through the colours 0 to 31 across each
  // row.
  for (int code = 0; code < 256; ++code) {
    screen.cells[static_cast<std::size_t>(code)] =
        Cell{static_cast<std::uint8_t>(code), AttributeOf(code % 32)};
  }
  return screen;
}

/// An attribute byte and its SGR sequence.
struct SgrCase {
  std::uint8_t attribute;
  const char* sgr;
};

// The PC counts blue as 1 and red as 4, SGR the other way round, so 0x01 gives 34 and 0x04 gives
// 31. Bit 3 moves the foreground to the 90s, bit 7 adds blink, and the bits between are the
// background: 0x14 is red on blue, 31;44.
TEST(Painter, SgrMapsPcColoursByName) {
  const SgrCase cases[] = {
      {0x00, "\x1b[0;30;40m"}, {0x01, "\x1b[0;34;40m"}, {0x02, "\x1b[0;32;40m"},
      {0x03, "\x1b[0;36;40m"}, {0x04, "\x1b[0;31;40m"}, {0x05, "\x1b[0;35;40m"},
      {0x06, "\x1b[0;33;40m"}, {0x07, "\x1b[0;37;40m"}, {0x08, "\x1b[0;90;40m"},
      {0x09, "\x1b[0;94;40m"}, {0x0A, "\x1b[0;92;40m"}, {0x0B, "\x1b[0;96;40m"},
      {0x0C, "\x1b[0;91;40m"}, {0x0D, "\x1b[0;95;40m"}, {0x0E, "\x1b[0;93;40m"},
      {0x0F, "\x1b[0;97;40m"}, {0x8C, "\x1b[0;91;40;5m"}, {0x80, "\x1b[0;30;40;5m"},
      {0x14, "\x1b[0;31;44m"},
  };
  for (const auto& c : cases) EXPECT_EQ(SgrOf(c.attribute), c.sgr) << int{c.attribute};
}

TEST(Painter, CursorToPlacesAtTheModelCursor) {
  Screen screen(80, 25);
  screen.row = 2;
  screen.column = 5;
  EXPECT_EQ(CursorTo(screen), "\x1b[2;5H");
  // Column 81 is one past the edge of an 80-column screen, so the placement is held at 80.
  screen.column = 81;  // full-line state
  EXPECT_EQ(CursorTo(screen), "\x1b[2;80H");
}

TEST(Painter, EveryCodeIsSentAsAGlyphNeverAsAControl) {
  for (bool utf8 : {true, false}) {
    Screen screen = EveryCode();
    Painted painted;
    painted.utf8 = utf8;
    const std::string out = Paint(painted, screen);
    if (!utf8) {
      for (char ch : out) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << "byte in ASCII mode";
    }
    Terminal terminal(32, 10);
    terminal.Feed(out);
    EXPECT_TRUE(terminal.Shows(screen, utf8)) << (utf8 ? "UTF-8" : "ASCII");
    // Code 7 lying in a cell is a glyph to draw; it must not ring.
    EXPECT_EQ(terminal.bells, 0);
  }
}

TEST(Painter, GlyphsOfCodePage437) {
  Screen screen(10, 4);
  Clear(screen);
  // The literal is split because a hex escape would otherwise swallow the A as a further digit.
  ShowText(screen, "\x01\xb0" "A\xff", false);
  Painted utf8;
  EXPECT_NE(Paint(utf8, screen).find("\xe2\x98\xba\xe2\x96\x91" "A\xc2\xa0"), std::string::npos)
      << "☺░A and a no-break blank";
  Painted ascii;
  ascii.utf8 = false;
  // In ASCII mode a code outside 32 to 126 is sent as a question mark, one for each cell.
  EXPECT_NE(Paint(ascii, screen).find("??A?"), std::string::npos);
}

TEST(Painter, RepaintingBringsTheTerminalAlongStepByStep) {
  Screen screen(12, 5);
  Terminal terminal(12, 5);
  Painted painted;
  // The same Painted and Terminal serve all steps, so a cell wrongly taken as already painted
  // shows up as a mismatch.
  auto paint_and_check = [&](const char* step) {
    terminal.Feed(Paint(painted, screen));
    EXPECT_TRUE(terminal.Shows(screen)) << step;
  };
  SetColour(screen, 12);
  Clear(screen);
  paint_and_check("clear");
  SetColour(screen, 14);
  // 21 characters on a 12-column screen, so the text runs on into a second row.
  ShowText(screen, "Hello, world and more", true);
  paint_and_check("wrapped text");
  SetColour(screen, 28);
  ShowInteger(screen, -32768, true);
  SetColour(screen, 3);
  // The escape sequences here are screen text: their ESC and 0x9B bytes must arrive as glyphs, or
  // Feed fails on them.
  ShowText(screen, "\x1b[31m\x9b" "2J", false);
  paint_and_check("escape codes as text");
  // Seven lines are more than the four text rows hold, which forces the screen to scroll.
  for (int i = 0; i < 7; ++i) ShowText(screen, std::to_string(i), true);
  paint_and_check("scrolled");
  screen.row = 2;
  screen.column = 5;
  ShowText(screen, "x", false);
  paint_and_check("one cell");
  // Changes columns 2 and 9 of the same row, with untouched cells between them.
  screen.column = 2;
  ShowText(screen, "y", false);
  screen.column = 9;
  ShowText(screen, "z", false);
  paint_and_check("two cells apart on one row");
  EXPECT_EQ(Paint(painted, screen), "");
}

TEST(Painter, UnchangedScreenPaintsNothing) {
  Screen screen(10, 4);
  Clear(screen);
  ShowText(screen, "abc", false);
  Painted painted;
  EXPECT_NE(Paint(painted, screen), "");
  // The first Paint recorded the cells in painted, so nothing differs the second time.
  EXPECT_EQ(Paint(painted, screen), "");
}

TEST(Painter, ClearIsSentAsEraseInItsColour) {
  Screen screen(10, 4);
  Clear(screen);
  ShowText(screen, "abc", false);
  Painted painted;
  Paint(painted, screen);
  SetColour(screen, 3);
  Clear(screen);
  // The erase alone brings the blanks and their colour; no cell is sent after it.
  EXPECT_EQ(Paint(painted, screen), SgrOf(0x03) + "\x1b[2J");
  // Code 12 clears the screen again. The erase is sent although the cells are already blank, but
  // without an SGR, as colour 3 is still in force.
  PutCode(screen, 12);
  EXPECT_EQ(Paint(painted, screen), "\x1b[2J");
}

TEST(Painter, EachBellIsSentOnce) {
  Screen screen(10, 4);
  Clear(screen);
  Painted painted;
  Paint(painted, screen);
  ShowText(screen, "\x07\x07", false);
  // Bells are events, not cells: two are sent, and the next paint has none left.
  EXPECT_EQ(Paint(painted, screen), "\a\a");
  EXPECT_EQ(Paint(painted, screen), "");
}

TEST(Painter, HandOversTakeAndGiveBackTheDisplay) {
  Painted painted;
  // Taking over hides the cursor; giving back resets the colours and shows it again.
  EXPECT_EQ(TakeOverBytes(painted), "\x1b[?25l");
  EXPECT_EQ(GiveBackBytes(painted), "\x1b[0m\x1b[?25h");
  // A signal writes what the display keeps of them: all of it.
  EXPECT_LE(TakeOverBytes(painted).size(), kMostHandOverBytes);
  EXPECT_LE(GiveBackBytes(painted).size(), kMostHandOverBytes);
}

TEST(Painter, LoneClearErasesInTheCurrentColourAndResets) {
  Screen screen(10, 4);
  SetColour(screen, 28);
  Clear(screen);
  Painted painted;
  EXPECT_EQ(LoneClearBytes(painted, screen), "\x1b[0;91;40;5m\x1b[2J\x1b[H\x1b[0m");
  // An attribute of -1 means that the terminal's colours are not known, so the next paint has to
  // send them.
  EXPECT_EQ(painted.attribute, -1) << "nothing of it is painted";
}

TEST(Painter, HandOverPlacesTheCursorAndForgetsTheColours) {
  Screen screen(10, 4);
  Clear(screen);
  ShowText(screen, "abc", false);
  Painted painted;
  Paint(painted, screen);
  EXPECT_NE(painted.attribute, -1);
  // After three letters the cursor stands in column 4; the reset then leaves the terminal in its
  // own colours.
  EXPECT_EQ(HandOverBytes(painted, screen), "\x1b[1;4H\x1b[0m");
  EXPECT_EQ(painted.attribute, -1);
  ShowText(screen, "d", false);
  // Only the d is drawn: the hand-over forgets the colour but keeps the record of the cells
  // already painted.
  EXPECT_EQ(Paint(painted, screen), "\x1b[1;4H" + SgrOf(0x07) + "d") << "the colour is sent again";
}

/// The bytes without their SGR sequences: what is left is where and what is
/// drawn, erased and rung.
std::string WithoutSgr(const std::string& bytes) {
  static const std::regex kAnySgr("\x1b\\[[0-9;]*m");
  return std::regex_replace(bytes, kAnySgr, "");
}

/// Every SGR sequence in the bytes, in order.
std::vector<std::string> SgrsIn(const std::string& bytes) {
  static const std::regex kAnySgr("\x1b\\[[0-9;]*m");
  std::vector<std::string> found;
  for (std::sregex_iterator it(bytes.begin(), bytes.end(), kAnySgr), end; it != end; ++it) {
    found.push_back(it->str());
  }
  return found;
}

TEST(PainterWithoutColour, PaintsTheSameCellsInTheTerminalsOwnColours) {
  // Colours, blink, a clear in colour, scrolling, glyphs and a bell.
  Screen screen(20, 6);
  Painted coloured;
  Painted plain;
  plain.colour = false;
  Terminal terminal(20, 6);
  std::string coloured_bytes;
  std::string plain_bytes;
  // Paints the same changes twice, each with its own Painted. Only the plain bytes go to the
  // terminal; the coloured ones are kept for the comparison at the end.
  auto paint_both = [&](const char* step) {
    coloured_bytes += Paint(coloured, screen);
    const std::string bytes = Paint(plain, screen);
    plain_bytes += bytes;
    terminal.Feed(bytes);
    EXPECT_TRUE(terminal.Shows(screen, true, false)) << step;
  };
  SetColour(screen, 12);
  Clear(screen);
  paint_both("clear in light red");
  SetColour(screen, 28);
  ShowText(screen, "Invalid Command Line! \x01\xb0\x07", true);
  paint_both("blinking text, glyphs and a bell");
  // Six more lines on five text rows make the screen scroll while the colour changes.
  for (int colour : {3, 9, 10, 11, 14, 7}) {
    SetColour(screen, colour);
    ShowInteger(screen, static_cast<std::int16_t>(colour * 1000), true);
    paint_both("a line in another colour");
  }
  SetColour(screen, 9);
  PutCode(screen, 12);
  ShowText(screen, "after a form feed", false);
  paint_both("a clear in light blue");
  EXPECT_EQ(terminal.bells, 1);
  // Turning colour off may change SGR only: placements, erases, glyphs and the bell must match
  // byte for byte.
  EXPECT_EQ(WithoutSgr(plain_bytes), WithoutSgr(coloured_bytes));
  EXPECT_EQ(SgrsIn(plain_bytes), std::vector<std::string>{"\x1b[0m"})
      << "the reset is sent once, and nothing else of SGR";
}

TEST(PainterWithoutColour, EveryCodeIsStillAGlyph) {
  for (bool utf8 : {true, false}) {
    Screen screen = EveryCode();
    Painted painted;
    painted.utf8 = utf8;
    painted.colour = false;
    Terminal terminal(32, 10);
    terminal.Feed(Paint(painted, screen));
    EXPECT_TRUE(terminal.Shows(screen, utf8, false)) << (utf8 ? "UTF-8" : "ASCII");
  }
}

TEST(PainterWithoutColour, HandOversAndTheLoneClearSendOnlyTheReset) {
  Screen screen(10, 4);
  SetColour(screen, 28);
  Clear(screen);
  ShowText(screen, "abc", false);
  Painted painted;
  painted.colour = false;
  EXPECT_EQ(LoneClearBytes(painted, screen), "\x1b[0m\x1b[2J\x1b[H\x1b[0m");
  EXPECT_EQ(TakeOverBytes(painted), "\x1b[?25l");
  EXPECT_EQ(GiveBackBytes(painted), "\x1b[0m\x1b[?25h");
  // The lone clear recorded nothing as painted, so this paint sends the reset, the erase and the
  // text in full.
  EXPECT_EQ(Paint(painted, screen), "\x1b[0m\x1b[2J\x1b[1;1Habc");
  EXPECT_EQ(HandOverBytes(painted, screen), "\x1b[1;4H\x1b[0m");
  SetColour(screen, 14);
  ShowText(screen, "d", false);
  EXPECT_EQ(Paint(painted, screen), "\x1b[1;4H\x1b[0md")
      << "after the hand-over the reset is sent again, as the colours are not known";
}

}  // namespace

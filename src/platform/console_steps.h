#pragma once
#include <string>
#include <string_view>
#include <vector>

/// One step of the painter's bytes for a console that takes no escape
/// sequences (a Windows console without virtual terminal processing), in the
/// console's own operations.  The painter sends only cursor placements, the
/// erase of the screen, colours (SGR), the cursor mark's show and hide, the
/// bell and UTF-8 glyphs; any other sequence is passed over.
struct ConsoleStep {
  /// What the step does.
  enum class Kind {
    Text,              ///< glyphs written at the cursor in the current colour
    CursorTo,          ///< the cursor to `row`, `column` of the window (from 1)
    Clear,             ///< the whole window blanked in the current colour
    Attribute,         ///< the PC attribute byte `attribute` made current
    ConsoleAttribute,  ///< the console's own colours from before the run
    HideCursor,
    ShowCursor,
    Bell,
  };
  Kind kind = Kind::Text;
  std::string text;  ///< the UTF-8 glyphs of a Text step
  int row = 1;
  int column = 1;
  int attribute = 0x07;
  std::string_view raw;  ///< the bytes the step was cut from
};

/// Cuts the painter's bytes into console steps, in order.  A colour is given
/// as the PC attribute that the painter's SGR names: the terminal's colour
/// order turned back into the PC's; blinking, which a console cannot show,
/// is dropped, so the colour stays on its black background.
std::vector<ConsoleStep> ConsoleSteps(std::string_view bytes);

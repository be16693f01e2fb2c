#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "console/painter.h"
#include "console/plain_output.h"
#include "console/screen.h"
#include "platform/terminal.h"

/// The run's console: the screen model painted onto the display while the
/// standard output is the terminal, or the plain output that goes to the
/// standard output when it was redirected at start or the display takes no
/// control sequences.
struct Console {
  Terminal terminal;
  Screen screen;
  Painted painted;
  PlainOutput plain;
  bool plain_texts = false;  ///< texts go to the standard output as plain bytes
  bool held = false;         ///< what is shown is kept back, not yet written
  std::string held_display;  ///< the display's bytes kept back meanwhile
  bool gathered = false;     ///< redirected: the plain bytes go out in one write at the end
};

/// The console of a run on this terminal, in colour 7 on black.
Console StartConsole(const Terminal& terminal);

/// Clears the screen; with redirected output the display is cleared all the
/// same, unless it takes no control sequences.
void Clear(Console& console);

/// Sets the colour of what is shown next; outside 0 to 31 fails with
/// IllegalFunctionCall.
void SetColour(Console& console, int foreground);

/// Shows a text, then a line break when asked for.
void ShowText(Console& console, std::string_view text, bool line_break);

/// Shows an integer as its NumberText, then a line break when asked for.
void ShowInteger(Console& console, std::int16_t value, bool line_break);

/// Keeps back everything shown from now on, on the display and the standard
/// output alike, until ReleaseOutput: while the game's message file is held
/// locked, a terminal or pipe that takes no more bytes must not keep it so.
void HoldOutput(Console& console);

/// Writes what was kept back, the same bytes in the same order as they would
/// have gone, and shows what comes next at once again.
void ReleaseOutput(Console& console);

/// Brings the display up to date and leaves its cursor where the console's
/// stands, in plain colours, for text written through the standard output.
void HandOverDisplay(Console& console);

/// Writes the texts gathered for a redirected standard output, and `tail`
/// after them, in one write: nobody watches a file or pipe fill line by
/// line, and each write is a system call of its own.
void WriteGathered(Console& console, std::string_view tail = {});

/// Gives the display back: the cursor shown, the colours reset.  After a
/// normal end the cursor is placed where the console's cursor stands; after a
/// failure it stays where the failure report left it.
void EndConsole(Console& console, bool after_failure);

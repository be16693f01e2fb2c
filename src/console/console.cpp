#include "console/console.h"

#include <string>

#include "platform/output.h"

namespace {

void PaintNow(Console& console) {
  WriteDisplay(console.terminal, Paint(console.painted, console.screen));
}

void WritePending(Console& console) {
  WriteStandardOutput(console.plain.pending);
  console.plain.pending.clear();
}

}  // namespace

Console StartConsole(const Terminal& terminal) {
  Console console{terminal, Screen(terminal.width, terminal.height), Painted{}, PlainOutput{},
                  !terminal.output_is_terminal};
  console.painted.utf8 = terminal.utf8;
  console.plain.width = terminal.width;
  if (!console.redirected) {
    MarkDisplayChanged(true);
    WriteDisplay(terminal, kHideCursor);
  }
  return console;
}

void Clear(Console& console) {
  Clear(console.screen);
  if (console.redirected) {
    // The texts go elsewhere, but the clear still acts on the display.
    std::string bytes = SgrOf(AttributeOf(console.screen.foreground));
    bytes += "\x1b[2J\x1b[H";
    bytes += kResetColours;
    WriteDisplay(console.terminal, bytes);
  } else {
    PaintNow(console);
  }
}

void SetColour(Console& console, int foreground) { SetColour(console.screen, foreground); }

void ShowText(Console& console, std::string_view text, bool line_break) {
  if (console.redirected) {
    WriteText(console.plain, text, line_break);
    WritePending(console);
  } else {
    ShowText(console.screen, text, line_break);
    PaintNow(console);
  }
}

void ShowInteger(Console& console, std::int16_t value, bool line_break) {
  if (console.redirected) {
    WriteInteger(console.plain, value, line_break);
    WritePending(console);
  } else {
    ShowInteger(console.screen, value, line_break);
    PaintNow(console);
  }
}

void HandOverDisplay(Console& console) {
  if (console.redirected) return;
  PaintNow(console);
  std::string bytes = CursorTo(console.screen);
  bytes += kResetColours;
  WriteDisplay(console.terminal, bytes);
  console.painted.attribute = -1;
}

void EndConsole(Console& console, bool after_failure) {
  if (console.redirected) return;
  std::string bytes;
  if (!after_failure) {
    bytes = Paint(console.painted, console.screen);
    bytes += CursorTo(console.screen);
  }
  bytes += kResetColours;
  bytes += kShowCursor;
  WriteDisplay(console.terminal, bytes);
  MarkDisplayChanged(false);
}

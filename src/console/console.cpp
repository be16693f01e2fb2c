#include "console/console.h"

#include <string>

#include "platform/output.h"

namespace {

void PaintNow(Console& console) {
  if (console.held) {
    console.held_display += Paint(console.painted, console.screen);
  } else {
    WriteDisplay(console.terminal, Paint(console.painted, console.screen));
  }
}

void WritePending(Console& console) {
  // Held or gathered, the plain bytes wait where they are.
  if (console.held || console.gathered) return;
  WriteStandardOutput(console.plain.pending);
  console.plain.pending.clear();
}

}  // namespace

Console StartConsole(const Terminal& terminal) {
  // Plain texts go out as they are written; the screen's cells are only
  // made where they are painted.
  const bool plain_texts = !terminal.output_is_terminal || !terminal.controls;
  Console console{terminal, Screen(terminal.width, terminal.height, !plain_texts), Painted{},
                  PlainOutput{}, plain_texts, false, std::string{}};
  console.painted.utf8 = terminal.utf8;
  console.painted.colour = terminal.colour;
  console.plain.width = terminal.width;
  console.gathered = !terminal.output_is_terminal;
  if (!console.plain_texts) {
    HoldDisplay(GiveBackBytes(console.painted), TakeOverBytes(console.painted));
    WriteDisplay(terminal, TakeOverBytes(console.painted));
  }
  return console;
}

void Clear(Console& console) {
  Clear(console.screen);
  if (console.plain_texts) {
    // The texts go elsewhere, but the clear still acts on a display that
    // takes it.
    if (console.terminal.controls) {
      WriteDisplay(console.terminal, LoneClearBytes(console.painted, console.screen));
    }
  } else {
    PaintNow(console);
  }
}

void SetColour(Console& console, int foreground) { SetColour(console.screen, foreground); }

void ShowText(Console& console, std::string_view text, bool line_break) {
  if (console.plain_texts) {
    WriteText(console.plain, text, line_break);
    WritePending(console);
  } else {
    ShowText(console.screen, text, line_break);
    PaintNow(console);
  }
}

void ShowInteger(Console& console, std::int16_t value, bool line_break) {
  if (console.plain_texts) {
    WriteInteger(console.plain, value, line_break);
    WritePending(console);
  } else {
    ShowInteger(console.screen, value, line_break);
    PaintNow(console);
  }
}

void HoldOutput(Console& console) { console.held = true; }

void ReleaseOutput(Console& console) {
  if (!console.held) return;
  console.held = false;
  if (!console.held_display.empty()) WriteDisplay(console.terminal, console.held_display);
  console.held_display.clear();
  WritePending(console);
}

void HandOverDisplay(Console& console) {
  ReleaseOutput(console);
  if (console.plain_texts) return;
  PaintNow(console);
  WriteDisplay(console.terminal, HandOverBytes(console.painted, console.screen));
}

void WriteGathered(Console& console, std::string_view tail) {
  if (console.plain.pending.empty()) {
    if (!tail.empty()) WriteStandardOutput(tail);
    return;
  }
  console.plain.pending.append(tail);
  WriteStandardOutput(console.plain.pending);
  console.plain.pending.clear();
}

void EndConsole(Console& console, bool after_failure) {
  ReleaseOutput(console);
  WriteGathered(console);
  if (console.plain_texts) return;
  std::string bytes;
  if (!after_failure) {
    bytes = Paint(console.painted, console.screen);
    bytes += CursorTo(console.screen);
  }
  bytes += GiveBackBytes(console.painted);
  WriteDisplay(console.terminal, bytes);
  ReleaseDisplay();
}

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/console_steps.h"
#include "platform/environment.h"
#include "platform/keyboard.h"
#include "platform/stream_guard-win32.h"
#include "platform/system_calls-win32.h"
#include "platform/terminal.h"
#include "platform/wide_text-win32.h"
#include "platform/wide_text.h"

// The display is the process's console screen (CONOUT$), also when the
// standard output is redirected.  Terminal::display is 0 while it is open and
// -1 when the process has no console; the handle itself stays in this file.

namespace {

HANDLE g_display = INVALID_HANDLE_VALUE;

/// The console's own colours and cursor mark from before the run.
WORD g_own_attribute = 0x07;
CONSOLE_CURSOR_INFO g_cursor_before{25, TRUE};

/// The attribute the console is set to while the run writes without escape
/// sequences.
WORD g_attribute = 0x07;

/// The console output mode from before virtual terminal processing was
/// switched on for the run, and whether it was switched on by the run.
DWORD g_mode_before = 0;
bool g_mode_changed = false;
bool g_vt = false;

/// Whether the run holds the display, the bytes that give it back, and
/// whether Ctrl+C, Ctrl+Break or the closing of the console has ended the
/// run: from then on nothing more is written.  The control handler runs on a
/// thread of its own, so every write is made under the lock.
SRWLOCK g_lock = SRWLOCK_INIT;
bool g_held = false;
bool g_ended = false;
std::string g_give_back;

/// The console input's mode from before the run, while the run keeps the
/// keys typed meanwhile from being echoed into the picture.  They are still
/// typed ahead: the key wait discards them, and after a completed run they
/// are there for whatever reads the console next.
DWORD g_input_mode_before = 0;
bool g_input_quiet = false;

void QuietInput() {
  const HANDLE input = host::sys.GetStdHandle(STD_INPUT_HANDLE);
  if (g_input_quiet || !host::sys.GetConsoleMode(input, &g_input_mode_before)) return;
  g_input_quiet = host::sys.SetConsoleMode(
      input, g_input_mode_before & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT));
  // A console that takes its keys from a terminal of its own (Wine's) starts
  // reading that terminal only once a program first waits on its input, and
  // until then the terminal echoes what is typed and keeps it back.  A wait
  // that ends at once starts it now: the keys typed during the run then come
  // into the console's input as they are typed, quiet, and are there when
  // the key wait discards them.
  host::sys.WaitForSingleObject(input, 0);
}

void GiveInputBack() {
  if (g_input_quiet) {
    host::sys.SetConsoleMode(host::sys.GetStdHandle(STD_INPUT_HANDLE), g_input_mode_before);
  }
  g_input_quiet = false;
}

/// A guard of the lock for one write.
struct Locked {
  Locked() { AcquireSRWLockExclusive(&g_lock); }
  ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

void WriteWide(std::u16string_view text) { WriteConsoleText(g_display, text); }

/// The cursor mark shown, in its shape from before the run, or hidden.  An
/// escape sequence alone is not enough: a console may show the mark again
/// after each write.
void ShowCursorMark(bool visible) {
  CONSOLE_CURSOR_INFO info = g_cursor_before;
  if (info.dwSize < 1 || info.dwSize > 100) info.dwSize = 25;
  info.bVisible = visible ? TRUE : FALSE;
  host::sys.SetConsoleCursorInfo(g_display, &info);
}

/// The console window: the part of the screen buffer on view.
SMALL_RECT Window() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!host::sys.GetConsoleScreenBufferInfo(g_display, &info)) return SMALL_RECT{0, 0, 79, 24};
  return info.srWindow;
}

void PlaceCursor(int row, int column) {
  const SMALL_RECT window = Window();
  const int x = std::min(window.Left + column - 1, static_cast<int>(window.Right));
  const int y = std::min(window.Top + row - 1, static_cast<int>(window.Bottom));
  host::sys.SetConsoleCursorPosition(g_display,
                                     COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)});
}

void ClearWindow() {
  const SMALL_RECT window = Window();
  const DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
  for (SHORT y = window.Top; y <= window.Bottom; ++y) {
    DWORD done = 0;
    host::sys.FillConsoleOutputCharacterW(g_display, L' ', width, COORD{window.Left, y}, &done);
    host::sys.FillConsoleOutputAttribute(g_display, g_attribute, width, COORD{window.Left, y},
                                         &done);
  }
  host::sys.SetConsoleCursorPosition(g_display, COORD{window.Left, window.Top});
}

void SetAttribute(WORD attribute) {
  g_attribute = attribute;
  host::sys.SetConsoleTextAttribute(g_display, attribute);
}

/// Writes the painter's bytes onto the console: as they are where it takes
/// escape sequences, otherwise step by step through the console's own
/// operations.  The cursor mark is shown and hidden through the console in
/// both cases.
void Perform(std::string_view bytes) {
  std::string pending;
  auto flush = [&] {
    if (!pending.empty()) WriteWide(Utf16FromUtf8(pending));
    pending.clear();
  };
  for (const ConsoleStep& step : ConsoleSteps(bytes)) {
    if (step.kind == ConsoleStep::Kind::HideCursor || step.kind == ConsoleStep::Kind::ShowCursor) {
      flush();
      ShowCursorMark(step.kind == ConsoleStep::Kind::ShowCursor);
      continue;
    }
    if (g_vt) {
      pending += step.raw;
      continue;
    }
    switch (step.kind) {
      case ConsoleStep::Kind::Text: WriteWide(Utf16FromUtf8(step.text)); break;
      case ConsoleStep::Kind::CursorTo: PlaceCursor(step.row, step.column); break;
      case ConsoleStep::Kind::Clear: ClearWindow(); break;
      case ConsoleStep::Kind::Attribute: SetAttribute(static_cast<WORD>(step.attribute)); break;
      case ConsoleStep::Kind::ConsoleAttribute: SetAttribute(g_own_attribute); break;
      case ConsoleStep::Kind::Bell: WriteWide(u"\a"); break;
      default: break;
    }
  }
  flush();
}

/// Whether the console places its cursor by the painter's sequences once
/// they are switched on: -1 until tried.  Some consoles accept the mode but
/// pass the sequences by their own picture of the screen (Wine's does), so
/// the mode alone does not tell.
int g_vt_works = -1;

/// True when a cursor placement sent as a sequence moves the console's own
/// cursor there; the cursor is put back where it was.
bool CursorFollowsSequences() {
  CONSOLE_SCREEN_BUFFER_INFO before{};
  if (!host::sys.GetConsoleScreenBufferInfo(g_display, &before)) return false;
  const SMALL_RECT window = before.srWindow;
  if (window.Right - window.Left < 1 || window.Bottom - window.Top < 1) return false;
  // Row 2, column 2 of the window, or row 1, column 1 when it stands there.
  const bool at_two = before.dwCursorPosition.X == window.Left + 1 &&
                      before.dwCursorPosition.Y == window.Top + 1;
  const SHORT offset = at_two ? 0 : 1;
  WriteWide(at_two ? u"\x1b[1;1H" : u"\x1b[2;2H");
  CONSOLE_SCREEN_BUFFER_INFO after{};
  const bool moved = host::sys.GetConsoleScreenBufferInfo(g_display, &after) &&
                     after.dwCursorPosition.X == window.Left + offset &&
                     after.dwCursorPosition.Y == window.Top + offset;
  host::sys.SetConsoleCursorPosition(g_display, before.dwCursorPosition);
  return moved;
}

/// Switches the console's virtual terminal processing on, where it takes it.
void EnterVt() {
  g_vt = false;
  g_mode_changed = false;
  if (g_vt_works == 0 || !host::sys.GetConsoleMode(g_display, &g_mode_before)) return;
  if (!(g_mode_before & ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    if (!host::sys.SetConsoleMode(g_display, g_mode_before | ENABLE_PROCESSED_OUTPUT |
                                                 ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      g_vt_works = 0;
      return;
    }
    g_mode_changed = true;
  }
  if (g_vt_works < 0) g_vt_works = CursorFollowsSequences() ? 1 : 0;
  if (g_vt_works == 1) {
    g_vt = true;
    return;
  }
  if (g_mode_changed) host::sys.SetConsoleMode(g_display, g_mode_before);
  g_mode_changed = false;
}

/// Gives the console output mode from before back.
void LeaveVt() {
  if (g_mode_changed) host::sys.SetConsoleMode(g_display, g_mode_before);
  g_mode_changed = false;
  g_vt = false;
}

/// Ctrl+C, Ctrl+Break, the closing of the console window, the end of the
/// session: the key wait's input mode and the display are given back, then
/// the program ends with the code Windows gives a program ended by Ctrl+C,
/// so that a batch file never takes the run for a completed one.
BOOL WINAPI OnControl(DWORD) {
  RestoreKeyboard();
  {
    Locked locked;
    if (g_held && g_display != INVALID_HANDLE_VALUE) {
      Perform(g_give_back);
      LeaveVt();
    }
    GiveInputBack();
    g_held = false;
    g_ended = true;
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

Terminal OpenTerminal() {
  Terminal terminal;
  DWORD mode = 0;
  const HANDLE output = host::sys.GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE input = host::sys.GetStdHandle(STD_INPUT_HANDLE);
  terminal.output_is_terminal =
      output && output != INVALID_HANDLE_VALUE && host::sys.GetConsoleMode(output, &mode);
  terminal.input_is_terminal =
      input && input != INVALID_HANDLE_VALUE && host::sys.GetConsoleMode(input, &mode);

  g_display = host::OffStandardStreams(
      host::sys.CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr));
  if (g_display != INVALID_HANDLE_VALUE) {
    terminal.display = 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (host::sys.GetConsoleScreenBufferInfo(g_display, &info)) {
      TakeWindowSize(terminal, static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1),
                     static_cast<unsigned>(info.srWindow.Bottom - info.srWindow.Top + 1));
      g_own_attribute = info.wAttributes;
      g_attribute = info.wAttributes;
    }
    host::sys.GetConsoleCursorInfo(g_display, &g_cursor_before);
  } else {
    terminal.output_is_terminal = false;
  }
  // Glyphs reach the console through WriteConsoleW, whatever its code page.
  terminal.utf8 = true;
  terminal.colour = !NoColourAsked();
  terminal.controls = !DumbTerminalNamed();
  host::sys.SetConsoleCtrlHandler(OnControl, TRUE);
  return terminal;
}

void WriteDisplay(const Terminal& terminal, std::string_view bytes) {
  if (terminal.display < 0 || g_display == INVALID_HANDLE_VALUE) return;
  Locked locked;
  if (g_ended) return;
  if (g_held) {
    Perform(bytes);
    return;
  }
  // A write while the run does not hold the display (the clear of a run
  // whose texts go elsewhere) leaves the console's mode as it found it.
  EnterVt();
  Perform(bytes);
  LeaveVt();
}

void HoldDisplay(std::string_view give_back, std::string_view) {
  // Windows stops no program by the job control: the bytes that take the
  // display again are never needed.
  if (g_display == INVALID_HANDLE_VALUE) return;
  Locked locked;
  if (g_ended) return;
  g_give_back = std::string(give_back.substr(0, kMostHandOverBytes));
  EnterVt();
  QuietInput();
  g_held = true;
}

void ReleaseDisplay() {
  if (g_display == INVALID_HANDLE_VALUE) return;
  Locked locked;
  g_held = false;
  LeaveVt();
  GiveInputBack();
}

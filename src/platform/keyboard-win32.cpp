#include <windows.h>

#include <atomic>

#include "platform/keyboard.h"
#include "platform/system_calls-win32.h"

namespace {

/// The console input's mode before the key wait, while it is changed.
DWORD g_saved_mode = 0;
std::atomic<bool> g_mode_changed{false};

/// True for a key that only changes the others (Shift, Ctrl, Alt, the locks,
/// the Windows keys): pressed alone it is no key press for the wait.
bool IsModifier(WORD key) {
  switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN: case VK_LSHIFT: case VK_RSHIFT:
    case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU: case VK_RMENU:
      return true;
    default:
      return false;
  }
}

}  // namespace

void RestoreKeyboard() {
  if (g_mode_changed.exchange(false)) {
    host::sys.SetConsoleMode(host::sys.GetStdHandle(STD_INPUT_HANDLE), g_saved_mode);
  }
}

// Windows has no job control that stops a program: nothing to give back.
void SuspendKeyboard() {}
void ResumeKeyboard() {}

void WaitForKey() {
  const HANDLE input = host::sys.GetStdHandle(STD_INPUT_HANDLE);
  if (!host::sys.GetConsoleMode(input, &g_saved_mode)) return;
  // No line editing, no echo, no mouse or window events; Ctrl+C still ends
  // the run as at any other moment.
  g_mode_changed = true;
  if (!host::sys.SetConsoleMode(input, ENABLE_PROCESSED_INPUT)) {
    g_mode_changed = false;
    return;
  }
  // Keys typed ahead are discarded, and so are those that come within the
  // first tenth of a second of the wait: a console that takes its keys from
  // a terminal of its own (Wine's) hands over what was typed there only once
  // the program waits for input.
  host::sys.FlushConsoleInputBuffer(input);
  while (host::sys.WaitForSingleObject(input, 100) == WAIT_OBJECT_0) {
    host::sys.FlushConsoleInputBuffer(input);
  }
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!host::sys.ReadConsoleInputW(input, &record, 1, &got)) break;
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        !IsModifier(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  // The key's release and the rest of a key of several characters are not
  // left behind for whatever reads the console next.
  host::sys.FlushConsoleInputBuffer(input);
  RestoreKeyboard();
}

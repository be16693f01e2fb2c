#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/keyboard.h"
#include "platform/system_calls-posix.h"

namespace {

/// The standard input's mode before the key wait, while it is changed.
termios g_saved_mode{};
volatile sig_atomic_t g_mode_changed = 0;

/// The key wait's own mode, and whether it is given back while the program
/// is stopped by the job control.
termios g_key_mode{};
volatile sig_atomic_t g_mode_suspended = 0;

}  // namespace

void RestoreKeyboard() {
  if (g_mode_changed) {
    host::sys.tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    g_mode_changed = 0;
  }
}

void SuspendKeyboard() {
  if (g_mode_changed) {
    RestoreKeyboard();
    g_mode_suspended = 1;
  }
}

void ResumeKeyboard() {
  if (!g_mode_suspended) return;
  g_mode_suspended = 0;
  // Continued in the background, the program leaves the mode alone: setting
  // it would stop the program again.
  if (host::sys.tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  if (host::sys.tcsetattr(STDIN_FILENO, TCSANOW, &g_key_mode) == 0) g_mode_changed = 1;
}

void WaitForKey() {
  if (host::sys.tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return;
  g_key_mode = g_saved_mode;
  g_key_mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  g_key_mode.c_cc[VMIN] = 1;
  g_key_mode.c_cc[VTIME] = 0;
  g_mode_changed = 1;
  if (host::sys.tcsetattr(STDIN_FILENO, TCSANOW, &g_key_mode) != 0) {
    g_mode_changed = 0;
    return;
  }
  host::sys.tcflush(STDIN_FILENO, TCIFLUSH);
  char key = 0;
  while (host::sys.read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // A key such as an arrow or a function key comes as several bytes at once;
  // the rest of it is not left behind for whatever reads the terminal next.
  host::sys.tcflush(STDIN_FILENO, TCIFLUSH);
  RestoreKeyboard();
  g_mode_suspended = 0;
}

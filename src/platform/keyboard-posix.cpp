#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/keyboard.h"

namespace {

/// The standard input's mode before the key wait, while it is changed.
termios g_saved_mode{};
volatile sig_atomic_t g_mode_changed = 0;

}  // namespace

void RestoreKeyboard() {
  if (g_mode_changed) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    g_mode_changed = 0;
  }
}

void WaitForKey() {
  if (tcgetattr(STDIN_FILENO, &g_saved_mode) != 0) return;
  termios raw = g_saved_mode;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_mode_changed = 1;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    g_mode_changed = 0;
    return;
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
  char key = 0;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  RestoreKeyboard();
}

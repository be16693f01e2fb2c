#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/environment.h"
#include "platform/keyboard.h"
#include "platform/output.h"
#include "platform/stream_guard-posix.h"
#include "platform/system_calls-posix.h"
#include "platform/terminal.h"

namespace {

/// What a signal handler needs to give the display back: the descriptor,
/// whether the run holds it, and the bytes that give it back and take it
/// again, kept before the run holds it.
volatile sig_atomic_t g_display = -1;
volatile sig_atomic_t g_display_held = 0;

/// Bytes kept for a signal handler to write: a copy of its own, so that
/// nothing it reads is ever freed or moved.
struct KeptBytes {
  char bytes[kMostHandOverBytes];
  std::size_t size;
};
KeptBytes g_give_back{};
KeptBytes g_take_again{};

void Keep(KeptBytes& kept, std::string_view bytes) {
  kept.size = std::min(bytes.size(), sizeof kept.bytes);
  std::memcpy(kept.bytes, bytes.data(), kept.size);
}

/// Whether the standard input was a terminal at start: a signal handler may
/// not ask, so it is asked once before.
volatile sig_atomic_t g_input_is_tty = 0;

/// The standard input's mode from before the run, while the run keeps the
/// keys typed on it from being echoed.
termios g_input_mode{};
volatile sig_atomic_t g_input_quiet = 0;

/// The terminal would echo keys typed while the run paints into the picture,
/// wherever the painter left its cursor; while the run has the display, they
/// stay unseen.  They are still typed ahead: the key wait discards them, and
/// after a completed run they are there for whatever reads the terminal next.
/// Only a run in the terminal's foreground changes the mode.
void QuietInput() {
  if (g_input_quiet || !g_input_is_tty || host::sys.tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  if (host::sys.tcgetattr(STDIN_FILENO, &g_input_mode) != 0) return;
  termios quiet = g_input_mode;
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
  g_input_quiet = 1;
  if (host::sys.tcsetattr(STDIN_FILENO, TCSANOW, &quiet) != 0) g_input_quiet = 0;
}

/// Gives the input mode from before the run back; safe in a signal handler.
void GiveInputBack() {
  if (!g_input_quiet) return;
  host::sys.tcsetattr(STDIN_FILENO, TCSANOW, &g_input_mode);
  g_input_quiet = 0;
}

/// Writes kept bytes to the display, if the run holds it; safe in a signal
/// handler.
void WriteHeldDisplay(const KeptBytes& kept) {
  if (g_display_held && g_display >= 0) WriteAll(g_display, {kept.bytes, kept.size});
}

void EndBySignal(int signal_number) {
  int saved = errno;
  RestoreKeyboard();
  GiveInputBack();
  WriteHeldDisplay(g_give_back);
  errno = saved;
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void InstallStopHandler();

/// A stop by the job control (Ctrl+Z): the terminal is given back as at an
/// end while the program is stopped, and taken again when it goes on.
void StopBySignal(int) {
  const int saved = errno;
  SuspendKeyboard();
  const bool was_quiet = g_input_quiet != 0;
  GiveInputBack();
  WriteHeldDisplay(g_give_back);
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the program stops here
  InstallStopHandler();
  if (was_quiet) QuietInput();
  ResumeKeyboard();
  WriteHeldDisplay(g_take_again);
  errno = saved;
}

/// Catches a signal with `handler`, unless the program was started with it
/// ignored (nohup, a shell without job control): then it stays ignored.
void Catch(int signal_number, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  struct sigaction before{};
  if (host::sys.sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
    return;
  }
  host::sys.sigaction(signal_number, &action, nullptr);
}

void InstallStopHandler() { Catch(SIGTSTP, StopBySignal); }

/// True when `fd`, a terminal where `is_tty`, is the same terminal as the
/// display (the controlling terminal, whose session is the process's own): a
/// standard stream on another terminal, a serial line say, counts as
/// redirected.
bool IsTheDisplay(int fd, bool is_tty, int display) {
  if (!is_tty) return false;
  if (display < 0) return true;
  // Only the controlling terminal tells its foreground process group, through
  // any descriptor of it.  (tcgetsid would say the same, but qemu-user gives
  // no session back, which made a run under it take the display for another
  // terminal.)
  const pid_t group = host::sys.tcgetpgrp(fd);
  return group != -1 && group == host::sys.tcgetpgrp(display);
}

/// True when the locale named by the environment uses UTF-8, the way the C
/// library would decide it, without loading the locale.
bool LocaleIsUtf8() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    for (const char* p = value; *p; ++p) {
      if ((p[0] == 'U' || p[0] == 'u') && (p[1] == 'T' || p[1] == 't') &&
          (p[2] == 'F' || p[2] == 'f')) {
        const char* q = p + 3;
        if (*q == '-') ++q;
        if (q[0] == '8') return true;
      }
    }
    return false;
  }
  return false;
}

}  // namespace

Terminal OpenTerminal() {
  Terminal terminal;
  terminal.display =
      host::OffStandardStreams(host::sys.open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  // The standard input is asked once whether it is a terminal: the signal
  // handlers keep the answer too.
  const bool input_tty = host::sys.isatty(STDIN_FILENO) == 1;
  terminal.output_is_terminal =
      IsTheDisplay(STDOUT_FILENO, host::sys.isatty(STDOUT_FILENO) == 1, terminal.display);
  terminal.input_is_terminal = IsTheDisplay(STDIN_FILENO, input_tty, terminal.display);
  if (terminal.display < 0 && terminal.output_is_terminal) {
    terminal.display = host::sys.fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  }
  if (terminal.display >= 0) {
    winsize size{};
    if (host::sys.ioctl(terminal.display, TIOCGWINSZ, &size) == 0) {
      TakeWindowSize(terminal, size.ws_col, size.ws_row);
    }
  }
  terminal.utf8 = LocaleIsUtf8();
  terminal.colour = !NoColourAsked();
  terminal.controls = !DumbTerminalNamed();
  g_display = terminal.display;
  g_input_is_tty = input_tty;

  // With neither a display nor a terminal to read keys from, a signal finds
  // nothing to give back, and ends the run as it would any program.
  if (terminal.display < 0 && !g_input_is_tty) return terminal;
  // Ctrl+\ ends a run from the keyboard as Ctrl+C does.
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) Catch(signal_number, EndBySignal);
  InstallStopHandler();
  return terminal;
}

void WriteDisplay(const Terminal& terminal, std::string_view bytes) {
  if (terminal.display >= 0) WriteAll(terminal.display, bytes);
}

void HoldDisplay(std::string_view give_back, std::string_view take_again) {
  // Kept while no handler writes them, before the display counts as held.
  g_display_held = 0;
  Keep(g_give_back, give_back);
  Keep(g_take_again, take_again);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  QuietInput();
  g_display_held = 1;
}

void ReleaseDisplay() {
  g_display_held = 0;
  GiveInputBack();
}

#pragma once
#include <cstddef>
#include <string_view>

/// The display and the standard streams as the run found them at start.
struct Terminal {
  int display = -1;                 ///< the controlling terminal, -1 when there is none
  bool output_is_terminal = false;  ///< standard output is the display: texts are shown on it
  bool input_is_terminal = false;
  int width = 80;                   ///< the display's columns, 80 where it does not say
  int height = 25;                  ///< the display's rows, 25 where it does not say
  bool utf8 = false;                ///< the locale's character set is UTF-8
  bool colour = true;               ///< false when the environment asks for no colours
  bool controls = true;             ///< false for a display that takes no control sequences
};

/// The largest screen the run keeps: a window that reports more columns or
/// rows is drawn into up to these.  Whoever can resize a terminal sets its
/// size, up to 65535 by 65535; a screen model of that size would not fit in
/// memory, and its cell count not in an int.
inline constexpr int kMostColumns = 1024;
inline constexpr int kMostRows = 512;

/// Takes the window size the terminal reports as the screen's size, each
/// side cut to its most; a report of no columns or fewer than two rows leaves
/// the size as it is.
void TakeWindowSize(Terminal& terminal, unsigned columns, unsigned rows);

/// Finds the display and its size, tests the standard streams, and arranges
/// that SIGINT, SIGQUIT, SIGTERM and SIGHUP leave the display usable.
Terminal OpenTerminal();

/// Writes bytes onto the display; nothing happens when there is none.
void WriteDisplay(const Terminal& terminal, std::string_view bytes);

/// The most bytes kept of each of the two hand-overs that HoldDisplay takes.
inline constexpr std::size_t kMostHandOverBytes = 64;

/// Records that the run has taken the display, with the console's bytes for
/// a signal to write: `give_back` (as the end of a run gives the display
/// back) when a signal ends the run or the job control stops it, and
/// `take_again` when a stopped run goes on.  The bytes are kept, each up to
/// kMostHandOverBytes, and written as they are.  While the run has the
/// display, keys typed at a terminal in the foreground are not echoed into
/// the picture.
void HoldDisplay(std::string_view give_back, std::string_view take_again);

/// Records that the run has given the display back itself: a signal writes
/// nothing onto it any more, and the input mode from before the run is back.
void ReleaseDisplay();

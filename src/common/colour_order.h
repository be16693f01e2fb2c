#pragma once
#include <array>
#include <cstddef>

/// The two orders of the eight base colours: the PC counts black, blue,
/// green, cyan, red, magenta, brown, light grey; a terminal (ECMA-48) counts
/// black, red, green, yellow, blue, magenta, cyan, white.  Going from one to
/// the other swaps blue with red and cyan with brown, a swap that is its own
/// inverse: entry k is the terminal's offset of PC colour k, and equally the
/// PC colour of the terminal's offset k.
inline constexpr std::array<int, 8> kColourOrderSwap = {0, 4, 2, 6, 1, 5, 3, 7};

/// The terminal's colour offset (0 to 7) of PC colour 0 to 7.
constexpr int TerminalColourOf(unsigned pc_colour) { return kColourOrderSwap[pc_colour % 8]; }

/// The PC colour (0 to 7) of the terminal's colour offset 0 to 7.
constexpr int PcColourOf(unsigned terminal_colour) {
  return kColourOrderSwap[terminal_colour % 8];
}

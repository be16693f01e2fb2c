#pragma once
#include <cstdint>

/// A failure that ends the run: its number (1 to 255) and the address of the
/// step that met it, as two 16-bit words.  Thrown where the failure is met and
/// caught once at the top of the program.
struct RunError {
  int number;
  std::uint16_t segment;
  std::uint16_t offset;
};

/// Ends the current step with failure `number`.  The address names the place
/// of the call: the segment word is taken from the source file's name, the
/// offset word is its line, so the same failure gives the same address on
/// every run of the same build.
[[noreturn]] void Raise(int number, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE());

/// The message text of a failure number; a number without a text of its own
/// gives "Unprintable error".
const char* MessageOf(int number);

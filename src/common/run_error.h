#pragma once
#include <cstdint>
#include <string_view>
#include <version>

#include "common/failure.h"

#ifdef __cpp_lib_source_location
#include <source_location>
#endif

/// A failure that ends the run: its number (1 to 255) and the address of the
/// step that met it, as two 16-bit words, and the host's words for what the
/// host call that failed met (empty when no host call failed), which only
/// oskiver-db's messages show.  Thrown where the failure is met and caught
/// once at the top of the program.  The words are kept in place, cut to
/// fit, so that a run out of memory still raises its failure.
struct RunError {
  int number;
  std::uint16_t segment;
  std::uint16_t offset;
  char words[120] = {};
};

#ifdef __cpp_lib_source_location
/// The place in the source a failure is raised from.
using RaisePlace = std::source_location;
#else
/// The place in the source a failure is raised from, for a compiler whose
/// standard library lacks std::source_location: the same two facts.
struct RaisePlace {
  const char* file_;
  unsigned line_;
  static constexpr RaisePlace current(const char* file = __builtin_FILE(),
                                      unsigned line = __builtin_LINE()) {
    return RaisePlace{file, line};
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }
};
#endif

/// The RunError of `failure` at the place of the call, as Raise gives it,
/// for a failure that is met as something else than a RunError.
RunError FailureAt(Failure failure, RaisePlace place = RaisePlace::current());

/// Ends the current step with `failure`.  The address names the place of the
/// call: the segment word is taken from the source file's base name, the
/// offset word is its line, so the same failure gives the same address on
/// every run of the same build.
[[noreturn]] void Raise(Failure failure, RaisePlace place = RaisePlace::current());

/// Raise, with the host's words for what the failed host call met.
[[noreturn]] void Raise(Failure failure, std::string_view words,
                        RaisePlace place = RaisePlace::current());

/// The message text of a failure number; a number without a text of its own
/// gives "Unprintable error".
const char* MessageOf(int number);

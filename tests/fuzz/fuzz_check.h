#pragma once
// What every fuzz target uses to tell libFuzzer that an input broke a rule:
// a message and an abort, which libFuzzer records as a crash with the input.

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "common/run_error.h"

/// Aborts with `what` unless `holds`.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken rule: %s\n", what);
  std::abort();
}

/// Aborts unless the failure is one of those the function may raise.
inline void CheckRaised(const RunError& error, std::initializer_list<Failure> allowed) {
  for (Failure failure : allowed) {
    if (error.number == NumberOf(failure)) return;
  }
  std::fprintf(stderr, "broken rule: raised %d, which this step never raises\n", error.number);
  std::abort();
}

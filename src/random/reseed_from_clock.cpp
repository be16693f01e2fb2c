#include "random/random_source.h"

// The one way a clock reading becomes a seed: its clock value, widened to
// double precision (exactly), gives the seed word.
void ReseedFromClock(RandomSource& source, const TimeOfDay& time) {
  Reseed(source, static_cast<double>(ClockValue(time)));
}

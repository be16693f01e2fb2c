#include "random/random_source.h"

// Kept apart from the rest of the random source: it is the one part that reads
// the host's clock.
void ReseedFromClock(RandomSource& source) {
  Reseed(source, static_cast<double>(ClockValue(ReadTimeOfDay())));
}

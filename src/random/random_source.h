#pragma once
#include <cstdint>

#include "platform/clock.h"

/// The run's one source of chance: a linear congruential generator over a
/// 24-bit state, yielding fractions x / 2^24.
struct RandomSource {
  std::uint32_t state = 327680;  ///< 0x050000 when the program starts
};

/// Advances the state one step and returns it divided by 2^24.
float NextFraction(RandomSource& source);

/// The 16-bit seed word of a double: its bytes 6,7 XOR its bytes 4,5.
std::uint16_t SeedWord(double value);

/// Replaces the middle and high bytes of the state by the seed word of value.
void Reseed(RandomSource& source, double value);

/// The seconds since midnight, with hundredths, as a single-precision number.
float ClockValue(const TimeOfDay& time);

/// Reseeds from one reading of the clock, the time of day given: a run
/// passes the host's clock as it reads it, a preview the moment it is asked
/// about.
void ReseedFromClock(RandomSource& source, const TimeOfDay& time);

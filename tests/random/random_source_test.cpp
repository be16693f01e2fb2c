/*
 * Checks the generator's exact numbers, from a time of day to a clock value, its seed word, the
 * reseeded state and the draws that follow. The state carries over between calls on one source, so
 * the order of draws and reseeds decides the results.
 */
#include "random/random_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

TEST(NextFraction, StepsFromTheStartingState) {
  RandomSource source;
  const struct {
    std::uint32_t state;
    double fraction;
  } kDraws[] = {
      {11837123, 0.7055475115776062},
      {8949370, 0.5334240198135376},
      {9722709, 0.5795186161994934},
  };
  // One source serves all the rows, so each draw starts from the state above it. The fraction is
  // the new state over 2^24: 11837123 / 16777216 = 0.70554751.
  for (const auto& draw : kDraws) {
    const float fraction = NextFraction(source);
    EXPECT_EQ(source.state, draw.state);
    EXPECT_EQ(static_cast<double>(fraction), draw.fraction);
  }
}

/// A time of day with the clock value and seed word it gives.
struct ClockCase {
  TimeOfDay time;
  double clock_value;
  std::uint16_t seed_word;
};

// The seed words match the two upper 16-bit words of the value as a double, XORed: 43200.0 is
// 0x40E51800 followed by zeros, and 0x40E5 ^ 0x1800 = 0x58E5.
TEST(ClockValue, GivesTheSingleAndItsSeedWord) {
  const ClockCase kCases[] = {
      {{0, 0, 0, 0}, 0.0, 0x0000},
      {{12, 0, 0, 0}, 43200.0, 0x58E5},
      {{12, 0, 0, 5}, 43200.05078125, 0x58E4},
      {{0, 0, 0, 1}, 0.009999999776482582, 0x4565},
      {{0, 0, 1, 0}, 1.0, 0x3FF0},
      {{23, 59, 59, 99}, 86399.9921875, 0x570A},
  };
  for (const ClockCase& c : kCases) {
    SCOPED_TRACE(c.clock_value);
    const float value = ClockValue(c.time);
    EXPECT_EQ(static_cast<double>(value), c.clock_value);
    EXPECT_EQ(SeedWord(value), c.seed_word);
  }
}

// A single has 23 fraction bits and the upper half of a double holds 20, so a step of 1/256 above
// 43200 leaves the word unchanged.
TEST(SeedWord, IgnoresTheThreeLowestBitsOfASingle) {
  const float value = 43200.0f;
  const float next = std::nextafter(value, 1e9f);
  ASSERT_NE(value, next);
  EXPECT_EQ(SeedWord(value), SeedWord(next));
}

TEST(Reseed, SetsTheUpperBytesAndKeepsTheLowByte) {
  const struct {
    TimeOfDay time;
    std::uint32_t first_draw;
  } kCases[] = {
      {{0, 0, 0, 0}, 12820163},
      {{12, 0, 0, 0}, 9236419},
      {{12, 0, 0, 5}, 4780739},
  };
  for (const auto& c : kCases) {
    // A fresh source per row, since a used one would bring its own low byte into the reseed.
    RandomSource source;
    Reseed(source, ClockValue(c.time));
    EXPECT_EQ(source.state & 0xFF, 0u);
    NextFraction(source);
    EXPECT_EQ(source.state, c.first_draw);
  }

  RandomSource source;
  Reseed(source, ClockValue({12, 0, 0, 0}));
  EXPECT_EQ(source.state, 0x58E500u);
  EXPECT_EQ(static_cast<double>(NextFraction(source)), 0.5505334734916687);
  // The same clock value again: only the low byte left by the draw survives.
  Reseed(source, ClockValue({12, 0, 0, 0}));
  // The draw left 9236419, which is 0x8CEFC3; its low byte C3 stays under the word 0x58E5, so the
  // same time leads to a different draw.
  EXPECT_EQ(source.state, 0x58E5C3u);
  NextFraction(source);
  EXPECT_EQ(source.state, 7846266u);
}

}  // namespace

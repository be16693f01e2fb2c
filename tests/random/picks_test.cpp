#include "random/picks.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "common/run_error.h"

namespace {

TEST(ScaledPick, RoundsTheProductDown) {
  const struct {
    float r;
    std::int16_t n;
    std::int16_t pick;
  } kCases[] = {
      {0.5505334734916687f, 10, 5},
      {0.9999999403953552f, 32767, 32766},  // the largest fraction
      {0.0f, 10, 0},
      {0.75f, 0, 0},
      {0.25f, -10, -3},
      {0.0f, -10, 0},
      {0.9999999403953552f, -32768, -32768},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.r << " * " << c.n);
    EXPECT_EQ(ScaledPick(c.r, c.n), c.pick);
  }
}

TEST(RoundToInt16, RoundsTiesToEven) {
  const struct {
    double value;
    std::int16_t rounded;
  } kCases[] = {
      {0.5, 0},   {1.5, 2},     {2.5, 2},          {3.5, 4},     {-0.5, 0},
      {-2.5, -2}, {-1.5, -2},   {2.4999, 2},       {2.5001, 3},  {-4.0, -4},
      {32767.0, 32767},         {-32768.5, -32768},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RoundToInt16(c.value), c.rounded);
  }
}

TEST(RoundToInt16, FailsWithOverflowOutsideSixteenBits) {
  for (double value : {32767.5, 4E4, -32769.0, 9E9}) {
    SCOPED_TRACE(value);
    try {
      RoundToInt16(value);
      ADD_FAILURE() << "no failure";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, NumberOf(Failure::Overflow));
    }
  }
}

TEST(RecipientFromDraw, MovesOffTheSenderAndNeverGoesBelowTwo) {
  const struct {
    std::int16_t draw;
    double sender_value;
    std::int16_t recipient;
  } kCases[] = {
      {5, 5.0, 4},   // a sender value that is a player: that draw moves down
      {3, 3.0, 2},
      {6, 5.0, 6},
      {2, 2.0, 2},   // moved to 1, raised to 2 again
      {0, 0.0, 2},
      {1, 1.0, 2},
      {0, 7.0, 2},   // draws 0 to 2 all give 2
      {1, 7.0, 2},
      {2, 7.0, 2},
      {9, 9.5, 9},   // no draw equals a fraction, -4 or a negative value
      {4, -4.0, 4},
      {9, 10.0, 9},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "draw " << c.draw << ", sender " << c.sender_value);
    EXPECT_EQ(RecipientFromDraw(c.draw, c.sender_value), c.recipient);
  }
}

TEST(PickSender, DrawsOnlyForMinusFour) {
  RandomSource source;
  source.state = 7846266;
  EXPECT_EQ(PickSender(source, 10, -4.0), 1);
  EXPECT_EQ(source.state, 3332693u);

  const struct {
    double value;
    std::int16_t sender;
  } kGiven[] = {{2.5, 2}, {3.5, 4}, {0.5, 0}, {-0.5, 0}, {1.5, 2}, {0.0, 0}, {-3.0, -3}};
  for (const auto& c : kGiven) {
    SCOPED_TRACE(c.value);
    RandomSource untouched;
    EXPECT_EQ(PickSender(untouched, 10, c.value), c.sender);
    EXPECT_EQ(untouched.state, RandomSource{}.state);
  }
}

// The picks as a run makes them, with both clock reads at 12:00:00.00: the
// state, the fraction and the pick of every step written out.
TEST(Picks, AWholeRunWithARandomSender) {
  EXPECT_EQ(ClockValue({12, 0, 0, 0}), 43200.0f);
  EXPECT_EQ(SeedWord(43200.0), 0x58E5);
  RandomSource source;

  // The recipient: the seed word over the start state's zero low byte.
  Reseed(source, 43200.0);
  EXPECT_EQ(source.state, 0x58E500u);
  EXPECT_EQ(NextFraction(source), 0.5505334734916687f);
  EXPECT_EQ(source.state, 9236419u);
  EXPECT_EQ(ScaledPick(0.5505334734916687f, 10), 5);
  EXPECT_EQ(RecipientFromDraw(5, -4.0), 5);

  // The message, from 25 messages: the low byte 0xC3 of the last state stays.
  Reseed(source, 43200.0);
  EXPECT_EQ(source.state, 0x58E5C3u);
  EXPECT_EQ(NextFraction(source), 0.4676738977432251f);
  EXPECT_EQ(source.state, 7846266u);
  EXPECT_EQ(ScaledPick(0.4676738977432251f, 26), 12);

  // The sender, drawn for -4 without a reseed.
  EXPECT_EQ(PickSender(source, 10, -4.0), 1);
  EXPECT_EQ(source.state, 3332693u);
}

// The two picks that reseed take the clock reading they reseed from.
TEST(Picks, ReseedFromTheClockReadingGiven) {
  RandomSource source;
  EXPECT_EQ(PickRecipient(source, 10, -4.0, {12, 0, 0, 0}), 5);
  EXPECT_EQ(source.state, 9236419u);
  EXPECT_EQ(PickMessageNumber(source, 26, {12, 0, 0, 0}), 12);
  EXPECT_EQ(source.state, 7846266u);

  // 12:00:00.05 is the clock value 43200.05078125, seed word 0x58E4.
  RandomSource later;
  PickRecipient(later, 10, -4.0, {12, 0, 0, 5});
  EXPECT_EQ(later.state, 4780739u);
}

TEST(Picks, OnePlayerGivesRecipientTwoAndSenderZero) {
  RandomSource source;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(RecipientFromDraw(ScaledPick(NextFraction(source), 1), -4.0), 2);
    EXPECT_EQ(PickSender(source, 1, -4.0), 0);
  }
}

}  // namespace

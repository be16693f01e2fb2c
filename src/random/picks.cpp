#include "random/picks.h"

#include <cmath>

#include "common/run_error.h"

std::int16_t ScaledPick(float r, std::int16_t n) {
  // r has 24 significant bits and n 16, so the product is exact in double.
  return static_cast<std::int16_t>(std::floor(static_cast<double>(r) * n));
}

std::int16_t RoundToInt16(double value) {
  // Ties to even, worked out here rather than left to the rounding mode.
  const double lower = std::floor(value);
  const double fraction = value - lower;
  double rounded = lower;
  // A fraction of exactly one half leaves `lower` below 2^52 in magnitude, so
  // it converts exactly; the integer test keeps the program clear of libm.
  if (fraction > 0.5 || (fraction == 0.5 && static_cast<std::int64_t>(lower) % 2 != 0)) {
    rounded = lower + 1.0;
  }
  // Written so that a NaN fails as well.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) Raise(Failure::Overflow);
  return static_cast<std::int16_t>(rounded);
}

std::int16_t RecipientFromDraw(std::int16_t draw, double sender_value) {
  int recipient = draw;
  if (sender_value == recipient) recipient -= 1;
  // Players 0 and 1 never receive a message.
  if (recipient < 2) recipient = 2;
  return static_cast<std::int16_t>(recipient);
}

std::int16_t PickSender(RandomSource& source, std::int16_t player_count,
                        double sender_value) {
  // The sender value -4 asks for a random sender: a further draw, straight on
  // from the message draw, with no lower bound.
  if (sender_value == -4.0) return ScaledPick(NextFraction(source), player_count);
  return RoundToInt16(sender_value);
}

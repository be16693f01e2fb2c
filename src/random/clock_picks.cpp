#include "random/picks.h"

#include <cstdint>

// The two picks that reseed from a reading of the clock before they draw.
// The reading is given: a run reads the host's clock for each pick, and a
// preview of a run passes the moment it shows, so both pick alike.

std::int16_t PickRecipient(RandomSource& source, std::int16_t player_count,
                           double sender_value, const TimeOfDay& time) {
  ReseedFromClock(source, time);
  const float r = NextFraction(source);
  return RecipientFromDraw(ScaledPick(r, player_count), sender_value);
}

std::int16_t PickMessageNumber(RandomSource& source, std::int16_t m, const TimeOfDay& time) {
  ReseedFromClock(source, time);
  const std::int16_t k = ScaledPick(NextFraction(source), m);
  // The draw 0 falls to message 1, so message 1 takes two draws.
  return k == 0 ? std::int16_t{1} : k;
}

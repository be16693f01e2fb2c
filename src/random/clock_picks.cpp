#include "random/picks.h"

#include <cstdint>

// The two picks that reseed from the host's clock before they draw.

std::int16_t PickRecipient(RandomSource& source, std::int16_t player_count,
                           double sender_value) {
  ReseedFromClock(source);
  const float r = NextFraction(source);
  return RecipientFromDraw(ScaledPick(r, player_count), sender_value);
}

std::int16_t PickMessageNumber(RandomSource& source, std::int16_t m) {
  ReseedFromClock(source);
  const std::int16_t k = ScaledPick(NextFraction(source), m);
  // The draw 0 falls to message 1, so message 1 takes two draws.
  return k == 0 ? std::int16_t{1} : k;
}

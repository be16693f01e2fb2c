#include "random/random_source.h"

#include <bit>

namespace {

constexpr std::uint32_t kMultiplier = 16598013;  // 0xFD43FD
constexpr std::uint32_t kIncrement = 12820163;   // 0xC39EC3
constexpr std::uint32_t kStateMask = 0xFFFFFF;   // the state is 24 bits wide

}  // namespace

float NextFraction(RandomSource& source) {
  // Only the low 24 bits of the product matter, so the 32-bit wrap is harmless.
  source.state = (kMultiplier * source.state + kIncrement) & kStateMask;
  // Exact: the state has at most 24 significant bits.
  return static_cast<float>(source.state) / 16777216.0f;
}

std::uint16_t SeedWord(double value) {
  // Bits 32..47 and 48..63 of the double are its bytes 4,5 and 6,7 in
  // little-endian order; the top word holds the sign and the exponent.
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const auto low_word = static_cast<std::uint16_t>(bits >> 32);
  const auto high_word = static_cast<std::uint16_t>(bits >> 48);
  return static_cast<std::uint16_t>(high_word ^ low_word);
}

void Reseed(RandomSource& source, double value) {
  source.state = std::uint32_t{SeedWord(value)} * 256 + (source.state & 0xFF);
}

float ClockValue(const TimeOfDay& time) {
  const int hundredths =
      ((time.hour * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
  // Divided in double and then rounded once to single precision.
  return static_cast<float>(hundredths / 100.0);
}

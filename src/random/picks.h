#pragma once
#include <cstdint>

#include "random/random_source.h"

/// floor(r * n), formed exactly.
std::int16_t ScaledPick(float r, std::int16_t n);

/// The nearest 16-bit integer, ties to even; outside -32768 to 32767 fails
/// with Overflow.
std::int16_t RoundToInt16(double value);

/// The recipient rule after its draw: the draw moved off the sender value,
/// never below 2.
std::int16_t RecipientFromDraw(std::int16_t draw, double sender_value);

/// Reseeds from the clock reading `time`, draws once, gives the recipient
/// number.
std::int16_t PickRecipient(RandomSource& source, std::int16_t player_count,
                           double sender_value, const TimeOfDay& time);

/// Reseeds from the clock reading `time`, draws once from range m, gives the
/// message number (never 0).
std::int16_t PickMessageNumber(RandomSource& source, std::int16_t m, const TimeOfDay& time);

/// A random sender from a further draw when the sender value is -4, else the
/// value rounded to a 16-bit integer.
std::int16_t PickSender(RandomSource& source, std::int16_t player_count,
                        double sender_value);

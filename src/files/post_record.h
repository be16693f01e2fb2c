#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/message_database.h"
#include "platform/clock.h"

/// The length of a record of the game's message file twsmf.dat.
inline constexpr int kPostRecordLength = 186;

/// One message of the game's message file twsmf.dat, as its bytes.
using PostRecord = std::array<std::uint8_t, kPostRecordLength>;

/// Where the fields of a PostRecord stand: the text from byte 1 behind its
/// length byte 0, the two integers, and the time and date fields, each behind
/// its length byte at the offset given.
namespace post_field {
inline constexpr std::size_t kTextOffset = 1;
inline constexpr std::size_t kTextWidth = kMessageLength;
inline constexpr std::size_t kRecipientOffset = 161;
inline constexpr std::size_t kSenderOffset = 163;
inline constexpr std::size_t kTimeOffset = 165;
inline constexpr std::size_t kTimeWidth = 11;
inline constexpr std::size_t kDateOffset = 177;
inline constexpr std::size_t kDateWidth = 8;
}  // namespace post_field

/// "HH:MM:SS", the seconds rounded by the hundredths, carries upward, the hour
/// not wrapped at 24.
std::string TimeText(const TimeOfDay& time);

/// "MM-DD-YYYY".
std::string DateText(const Date& date);

/// The first six characters of the date text and "05".
std::string DateStamp(const std::string& date_text);

/// The record's fields back to back: text, recipient, sender, time, date.
PostRecord MakePostRecord(const MessageText& text, std::int16_t recipient,
                          std::int16_t sender, const std::string& time_text,
                          const std::string& date_stamp);

/// The number of whole records of a twsmf.dat of `length` bytes.
std::int64_t RecordCountOf(std::int64_t length);

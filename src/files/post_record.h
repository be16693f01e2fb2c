#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "files/message_database.h"
#include "platform/clock.h"

/// One message of the game's message file twsmf.dat, as its 186 bytes.
using PostRecord = std::array<std::uint8_t, 186>;

inline constexpr int kPostRecordLength = 186;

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

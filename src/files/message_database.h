#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "files/data_file.h"

/// The length of a message of the database, its record length.
inline constexpr int kMessageLength = 160;

/// One message of the database: its bytes as stored.
using MessageText = std::array<std::uint8_t, kMessageLength>;

/// The message count of a database of `length` bytes: its whole records.
/// 32767 records or more are refused with BadRecordNumber.
std::int16_t MessageCountOf(std::int64_t length);

/// Opens the message database in the slot and gives its message count; the
/// file stays open.  A missing database fails with FileNotFound, one without
/// a whole message with DiskReadError.
std::int16_t CountMessages(DataFile& slot, std::string_view name);

/// Reads message k of the open database, one CountMessages counted.  A
/// message read short (the database became shorter since it was counted)
/// fails with DiskReadError, as a database without a whole message does.
MessageText ReadMessage(DataFile& slot, std::int16_t k);

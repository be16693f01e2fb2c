#pragma once
#include <cstdint>
#include <string>
#include <string_view>

/// The listing of the whole records in `records`, the first of them message
/// number `first`: each message's number and text, shown in UTF-8 without the
/// blanks that fill its record.  A listing is made piece by piece this way,
/// then ended by DatabaseListingEnd.
std::string ListedMessages(std::int64_t first, std::string_view records);

/// The end of the listing of a message database of `length` bytes named
/// `name`: the count of messages; a trailing part shorter than a record,
/// which a run never posts; a database that a run refuses, without a whole
/// message or with too many.
std::string DatabaseListingEnd(std::int64_t length, std::string_view name);

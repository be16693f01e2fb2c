#pragma once
#include <string>
#include <string_view>

/// The listing of a message database of these bytes: each message's number
/// and text, shown in UTF-8 without the blanks that fill its record, then the
/// count; a trailing part shorter than a record is named, since a run never
/// posts it, and so is a database too large for a run to use.
std::string DatabaseListing(std::string_view bytes, std::string_view name);

#pragma once
#include <optional>
#include <string>

/// The text of the first environment entry that begins with exactly "NO87=",
/// without those five characters; nothing when there is none.
std::optional<std::string> No87Entry();

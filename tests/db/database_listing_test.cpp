#include "db/database_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// A record of `width` bytes: the text, then blanks.
std::string Record(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

TEST(DatabaseListing, NumbersTheMessagesAndNamesARemainder) {
  const std::string bytes = Record("first", 160) + Record("\x01 second", 160) + "12345";
  EXPECT_EQ(DatabaseListing(bytes, "M.DAT"),
            "    1  first\n"
            "    2  \u263A second\n"
            "2 messages in M.DAT\n"
            "then 5 bytes, less than a message: oskiver never posts them\n");
  EXPECT_EQ(DatabaseListing("", "E.DAT"), "0 messages in E.DAT\n");
}

}  // namespace

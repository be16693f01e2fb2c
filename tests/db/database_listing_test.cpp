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
  EXPECT_EQ(ListedMessages(1, bytes),
            "    1  first\n"
            "    2  \u263A second\n");
  EXPECT_EQ(ListedMessages(41, bytes.substr(160)), "   41  \u263A second\n");
  EXPECT_EQ(DatabaseListingEnd(static_cast<std::int64_t>(bytes.size()), "M.DAT"),
            "2 messages in M.DAT\n"
            "then 5 bytes, less than a message: oskiver never posts them\n");
  EXPECT_EQ(DatabaseListingEnd(160, "O.DAT"), "1 message in O.DAT\n");
}

TEST(DatabaseListing, NamesADatabaseARunRefuses) {
  const std::string none =
      "no whole message: oskiver refuses the database with failure 100, Disk read error, "
      "and posts nothing\n";
  EXPECT_EQ(DatabaseListingEnd(0, "E.DAT"), "0 messages in E.DAT\n" + none);
  EXPECT_EQ(DatabaseListingEnd(159, "P.DAT"),
            "0 messages in P.DAT\n"
            "then 159 bytes, less than a message: oskiver never posts them\n" + none);
  const std::string too_many =
      "too many messages: oskiver refuses a database of 32767 messages or more\n";
  EXPECT_EQ(DatabaseListingEnd(32766 * 160, "B.DAT"), "32766 messages in B.DAT\n");
  EXPECT_EQ(DatabaseListingEnd(32767 * 160, "B.DAT"), "32767 messages in B.DAT\n" + too_many);
  // Sizes past what 32 bits count.
  EXPECT_EQ(DatabaseListingEnd(std::int64_t{100} << 30, "H.DAT"),
            "671088640 messages in H.DAT\n" + too_many);
}

}  // namespace

/*
 * Checks how the posts of a message file are turned into text. FirstShownPost picks the index,
 * counted from 0, at which the listing starts; ShownPosts prints the records from there under
 * numbers counted from 1, and PostListingEnd sums up the whole file from its size. The records are
 * built byte by byte here.
 */
#include "db/post_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// A record of `width` bytes: the text, then blanks.
std::string Record(const std::string& text, std::size_t width) {
  // The text must not be longer than `width`, because the unsigned difference would wrap round.
  return text + std::string(width - text.size(), ' ');
}

TEST(PostListing, ShowsThePostsFieldByField) {
  // Text length 160, recipient 5, sender -2, time and date as a run writes them.
  const std::string post = std::string("\xA0") + Record("Watch the Ferrengi", 160) +
                           std::string("\x05\x00\xFE\xFF", 4) + "\x0B" + "12:00:00   " +
                           "\x08" + "03-07-05";
  // 1 + 160 + 2 + 2 + 1 + 11 + 1 + 8 bytes: each text has a length byte before it, and the two
  // numbers have their low byte first, so FE FF is -2.
  ASSERT_EQ(post.size(), 186u);
  const std::string odd = std::string("\x00", 1) + post.substr(1);
  const std::string bytes = post + odd + "xyz";
  EXPECT_EQ(ShownPosts(1, bytes),
            "post 1  to 5  from -2  on 03-07-05 at 12:00:00\n"
            "  Watch the Ferrengi\n"
            "post 2  to 5  from -2  on 03-07-05 at 12:00:00"
            "  (length bytes 0, 11, 8 instead of 160, 11, 8)\n"
            "  Watch the Ferrengi\n");
  EXPECT_EQ(PostListingEnd(static_cast<std::int64_t>(bytes.size()), 0, "twsmf.dat"),
            "2 posts in twsmf.dat\n"
            "then 3 bytes, less than a post: the next post is written over them\n");
  EXPECT_EQ(ShownPosts(2, post),
            "post 2  to 5  from -2  on 03-07-05 at 12:00:00\n"
            "  Watch the Ferrengi\n");
  EXPECT_EQ(PostListingEnd(2 * 186, 1, "T"), "2 posts in T, the last 1 shown\n");
}

TEST(PostListing, TheFirstPostShownAndAFullFile) {
  EXPECT_EQ(FirstShownPost(3 * 186 + 5, std::nullopt), 0);
  EXPECT_EQ(FirstShownPost(3 * 186 + 5, 1), 2);
  EXPECT_EQ(FirstShownPost(3 * 186, 3), 0);
  // The largest count there is must show the whole file, not wrap round to a wrong start.
  EXPECT_EQ(FirstShownPost(3 * 186, static_cast<std::size_t>(-1)), 0);
  EXPECT_EQ(FirstShownPost(0, 1), 0);
  // 100 GiB: counts past 32 bits.
  const std::int64_t huge = std::int64_t{100} << 30;
  // 107374182400 / 186 gives 577280550 whole posts and 100 bytes left over, so the last post has
  // index 577280549.
  EXPECT_EQ(FirstShownPost(huge, 1), huge / 186 - 1);
  EXPECT_EQ(PostListingEnd(huge, huge / 186 - 1, "twsmf.dat"),
            "577280550 posts in twsmf.dat, the last 1 shown\n"
            "then 100 bytes, less than a post: the next post is written over them\n"
            "full: oskiver posts nothing more to a file of 32767 posts or more\n");
}

TEST(PostListing, NamesThePlayersBesideTheirNumbersWhereTheListHasThem) {
  PlayerList players;
  players.count = 4;
  players.names = {"Zyrk", "Hal\x01", "Ix"};  // players 2, 3 and 4
  // The sender is split into two bytes so that -1 becomes FF FF. The recipient's high byte is
  // fixed at 0, which does for the small numbers used here.
  const auto post = [](std::int16_t to, std::int16_t from) {
    return std::string("\xA0") + Record("Hi", 160) +
           std::string{static_cast<char>(to), 0, static_cast<char>(from & 0xFF),
                       static_cast<char>((from >> 8) & 0xFF)} +
           "\x0B" + "02:20:49   " + "\x08" + "12-26-05";
  };
  EXPECT_EQ(ShownPosts(1, post(2, 3) + post(5, 1) + post(4, -1), &players),
            "post 1  to 2 (Zyrk)  from 3 (Hal\u263A)  on 12-26-05 at 02:20:49\n  Hi\n"
            "post 2  to 5  from 1  on 12-26-05 at 02:20:49\n  Hi\n"
            "post 3  to 4 (Ix)  from -1  on 12-26-05 at 02:20:49\n  Hi\n");
  // Without the player file, the numbers alone.
  EXPECT_EQ(ShownPosts(1, post(2, 3)), "post 1  to 2  from 3  on 12-26-05 at 02:20:49\n  Hi\n");
}

}  // namespace

#include "db/post_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

/// A record of `width` bytes: the text, then blanks.
std::string Record(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

TEST(PostListing, ShowsThePostsFieldByField) {
  // Text length 160, recipient 5, sender -2, time and date as a run writes them.
  const std::string post = std::string("\xA0") + Record("Watch the Ferrengi", 160) +
                           std::string("\x05\x00\xFE\xFF", 4) + "\x0B" + "12:00:00   " +
                           "\x08" + "03-07-05";
  ASSERT_EQ(post.size(), 186u);
  const std::string odd = std::string("\x00", 1) + post.substr(1);
  EXPECT_EQ(PostListing(post + odd + "xyz", "twsmf.dat", std::nullopt),
            "post 1  to 5  from -2  on 03-07-05 at 12:00:00\n"
            "  Watch the Ferrengi\n"
            "post 2  to 5  from -2  on 03-07-05 at 12:00:00"
            "  (length bytes 0, 11, 8 instead of 160, 11, 8)\n"
            "  Watch the Ferrengi\n"
            "2 posts in twsmf.dat\n"
            "then 3 bytes, less than a post: the next post is written over them\n");
  EXPECT_EQ(PostListing(post + post, "T", 1),
            "post 2  to 5  from -2  on 03-07-05 at 12:00:00\n"
            "  Watch the Ferrengi\n"
            "2 posts in T, the last 1 shown\n");
}

}  // namespace

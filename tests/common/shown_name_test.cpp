/*
 * Control bytes become question marks; a UTF-8 letter passes unchanged.
 */
#include "common/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownName, ShowsControlBytesAsQuestionMarks) {
  EXPECT_EQ(ShownName("a\x1B[2Jb\x7F\xC3\xA9"), "a?[2Jb?\xC3\xA9");
}

}  // namespace

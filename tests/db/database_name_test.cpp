#include "db/database_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DatabaseNameWarning, WarnsOfNamesARunReadsOtherwise) {
  EXPECT_EQ(DatabaseNameWarning("msgs.dat"), std::nullopt);
  EXPECT_EQ(DatabaseNameWarning("/srv/bbs/MSGS.DAT"), std::nullopt);
  EXPECT_EQ(DatabaseNameWarning("longnamefile"),
            "oskiver reads the name 'longnamefile' as 'LONGNAME.FIL': give the database a DOS "
            "name: at most 8 characters, a dot, at most 3");
  EXPECT_EQ(DatabaseNameWarning("m+s.dat"),
            "oskiver cannot read a database named 'm+s.dat' (Bad file name): give it a DOS "
            "name: at most 8 characters, a dot, at most 3");
  EXPECT_EQ(DatabaseNameWarning("scrn:"), "oskiver cannot read a database named 'scrn:'");
}

}  // namespace

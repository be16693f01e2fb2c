/*
 * Checks how single lines of a lock table, in the form of Linux's /proc/locks, are parsed and how
 * a held flock is searched for in a whole table. The first test hands LockEntryOfLine well-formed
 * and broken lines one at a time. The second gives FindHeldFlock a table whose other entries each
 * miss the wanted lock in one respect, so that a skipped comparison would give the wrong process.
 */
#include "platform/lock_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LockTable, ReadsHeldAndWaitingLinesOfEachKind) {
  const auto held = LockEntryOfLine("1: FLOCK  ADVISORY  WRITE 14428 fe:00:409546 0 EOF");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->kind, "FLOCK");
  EXPECT_FALSE(held->waiting);
  EXPECT_TRUE(held->exclusive);
  EXPECT_EQ(held->process, 14428);
  // The device numbers are read as hexadecimal, "fe" as 254, while the inode after them is
  // decimal.
  EXPECT_EQ(held->major, 0xfeu);
  EXPECT_EQ(held->minor, 0u);
  EXPECT_EQ(held->inode, 409546u);

  // A lock waited for, shown under the one that holds it off.
  const auto waiting = LockEntryOfLine("1: -> FLOCK  ADVISORY  READ 7 08:1f:12 0 EOF");
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->waiting);
  EXPECT_FALSE(waiting->exclusive);
  EXPECT_EQ(waiting->minor, 0x1fu);

  // An open file description lock belongs to no process.
  const auto ofd = LockEntryOfLine("3: OFDLCK ADVISORY  WRITE -1 00:2c:88 0 185");
  ASSERT_TRUE(ofd);
  EXPECT_EQ(ofd->kind, "OFDLCK");
  EXPECT_EQ(ofd->process, -1);

  // In turn: nothing, a number alone, no inode, no leading number, a mode neither READ nor WRITE,
  // a process that is no number, a minor that is not hexadecimal.
  for (const char* broken : {"", "1:", "1: FLOCK ADVISORY WRITE 5 fe:00",
                             "FLOCK ADVISORY WRITE 5 fe:00:1 0 EOF",
                             "1: FLOCK ADVISORY LOCKED 5 fe:00:1 0 EOF",
                             "1: FLOCK ADVISORY WRITE x fe:00:1 0 EOF",
                             "1: FLOCK ADVISORY WRITE 5 fe:zz:1 0 EOF"}) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(LockEntryOfLine(broken));
  }
}

TEST(LockTable, FindsOnlyAHeldFlockOnThatFile) {
  const std::string table =
      "1: POSIX  ADVISORY  WRITE 10 fe:00:500 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 11 fe:00:501 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 12 fe:00:500 0 EOF\n"
      "a line of another form\n"
      "3: FLOCK  ADVISORY  READ 13 fe:01:500 0 EOF\n"
      "4: FLOCK  ADVISORY  READ 14 fe:00:500 0 EOF\n";
  // The POSIX lock, the waiter and the other device's flock are passed over.
  const auto found = FindHeldFlock(table, 0xfe, 0, 500);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->process, 14);
  EXPECT_FALSE(found->exclusive);
  // Only the minor number differs from the search above, and the answer moves from process 14 to
  // 13.
  EXPECT_EQ(FindHeldFlock(table, 0xfe, 1, 500)->process, 13);
  EXPECT_FALSE(FindHeldFlock(table, 0xfe, 0, 502));
  EXPECT_FALSE(FindHeldFlock("", 0xfe, 0, 500));
}

}  // namespace

// The room on the current drive as Windows tells it, in whole clusters.
#include "platform/disk_room.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/platform/scripted_calls-win32.h"

namespace {

TEST(DiskRoomWin32, TheRoomOnTheCurrentDriveInWholeClusters) {
  scripted::ScriptedCalls table;
  host::Directory here;
  here.path = ".";
  const auto room = RoomOn(here);
  ASSERT_TRUE(room);
  EXPECT_GT(room->unit, 0u);
  EXPECT_EQ(room->free_bytes % room->unit, 0u);
  EXPECT_FALSE(room->free_files);  // Windows counts no inodes
  // Either answer refused: the room is not told.
  for (const char* call : {"GetDiskFreeSpaceExW", "GetDiskFreeSpaceW"}) {
    SCOPED_TRACE(call);
    table.script.faults.assign(1, {call, 0, "", ERROR_ACCESS_DENIED});
    EXPECT_FALSE(RoomOn(here));
  }
}

}  // namespace

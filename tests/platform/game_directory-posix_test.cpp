// The look at a directory's file system on a POSIX host, through the table:
// the mount found by its number or by its device, and nothing where the
// kernel's table of mounts cannot be read.
#include "platform/game_directory.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "tests/platform/scripted_calls-posix.h"

namespace {

using host::Fault;

#ifdef __linux__
TEST(GameDirectoryPosix, TheFileSystemIsFoundByItsMountOrItsDevice) {
  host::Directory here;
  ASSERT_EQ(host::OpenStartDirectory(0, false, here), Fault::None);
  char real[PATH_MAX] = {};
  ASSERT_NE(realpath(".", real), nullptr);
  const std::string path = real;

  const std::optional<MountedFileSystem> found = [&] {
    scripted::ScriptedCalls table;
    const auto mounted = FileSystemOf(here);
    const auto asked = scripted::CallsNamed(table.script, "statx");
    EXPECT_EQ(asked.size(), 1u);
    for (const auto& call : asked) EXPECT_NE(call.what.find("STATX_MNT_ID"), std::string::npos);
    const auto opened = scripted::CallsNamed(table.script, "open");
    EXPECT_EQ(opened.size(), 1u);
    for (const auto& call : opened) EXPECT_EQ(call.what.rfind("/proc/self/mountinfo", 0), 0u);
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
    return mounted;
  }();
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->type.empty());
  // The directory lies below the mount point found.
  const std::string& point = found->mount_point;
  EXPECT_TRUE(point == "/" || path == point || path.rfind(point + "/", 0) == 0)
      << path << " is not on " << point;

  // A kernel without the mount's number: the same file system by its device.
  {
    scripted::ScriptedCalls table;
    table.script.faults.push_back({"statx", 1, "", ENOSYS});
    const auto by_device = FileSystemOf(here);
    ASSERT_TRUE(by_device);
    EXPECT_EQ(by_device->type, found->type);
    EXPECT_EQ(by_device->source, found->source);
  }
  // No table of mounts, or one that fails part way: nothing is told.
  for (const char* call : {"open", "read"}) {
    SCOPED_TRACE(call);
    scripted::ScriptedCalls table;
    table.script.faults.push_back({call, 1, "", call[0] == 'o' ? EACCES : EIO});
    EXPECT_FALSE(FileSystemOf(here));
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
  }
  host::Close(here);
}
#endif

}  // namespace

// The look at a directory's drive on Windows: a network drive, a share
// named by its server, and a drive of the machine's own.
#include "platform/mounted_file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/platform/scripted_calls-win32.h"

namespace {

TEST(MountedFileSystemWin32, ANetworkDriveIsToldFromALocalOne) {
  scripted::ScriptedCalls table;
  table.fakes.drive_types["N:\\"] = DRIVE_REMOTE;
  table.fakes.drive_types["C:\\"] = DRIVE_FIXED;
  const struct {
    std::string path;
    std::string type;
    std::string source;
  } cases[] = {
      {"N:\\BBS\\TW2002", "network drive", "N:"},
      {"\\\\?\\N:\\BBS", "network drive", "N:"},
      {"C:\\BBS", "local drive", "C:"},
      {"\\\\nas\\games\\tw", "network drive", "\\\\nas\\games"},
      {"\\\\?\\UNC\\nas\\games\\tw", "network drive", "\\\\nas\\games"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    host::Directory directory;
    directory.path = c.path;
    const auto found = FileSystemOf(directory);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->type, c.type);
    EXPECT_EQ(found->source, c.source);
  }
  // A drive Windows cannot tell, or a path of no drive: nothing.
  table.script.faults.push_back({"GetDriveTypeW", 0, "C:", 0});
  host::Directory unknown;
  unknown.path = "C:\\BBS";
  EXPECT_FALSE(FileSystemOf(unknown));
  unknown.path = "BBS";
  EXPECT_FALSE(FileSystemOf(unknown));
}

}  // namespace

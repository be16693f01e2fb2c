// The look at a directory's file system on a POSIX host, through the table:
// the mount found by its number or by its device and the directory's real
// path, a bind mount of the same device not taken for it, and nothing where
// no mount listed holds the directory or the kernel's table cannot be read.
#include "platform/mounted_file_system.h"

#include <fcntl.h>
#include <stdlib.h>
#ifdef __linux__
#include <sys/mount.h>
#include <sys/sysmacros.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_file.h"
#ifdef __linux__
#include "tests/platform/mount_namespace-posix.h"
#endif
#include "tests/platform/scripted_calls-posix.h"

namespace {

using host::Fault;

#ifdef __linux__
/// The kernel's table of mounts as a test scripts it: the file the scripted
/// open gives in place of /proc/self/mountinfo, and the mount number statx
/// gives (nothing: none, as a kernel before 5.8; 0: the field's bit without
/// the number, as qemu-user gives it).
std::string g_mount_table_file;
std::optional<std::uint64_t> g_mount_id;

int OpenWithScriptedMounts(const char* path, int flags, ...) {
  const bool mounts = std::string(path) == "/proc/self/mountinfo";
  return scripted::posix::Open(mounts ? g_mount_table_file.c_str() : path, flags);
}

int StatxWithScriptedMount(int directory, const char* path, int flags, unsigned mask,
                           struct statx* status) {
  const int result = scripted::posix::Statx(directory, path, flags, mask, status);
  if (result == 0) {
    status->stx_mnt_id = g_mount_id.value_or(0);
    status->stx_mask = g_mount_id ? status->stx_mask | STATX_MNT_ID : status->stx_mask & ~STATX_MNT_ID;
  }
  return result;
}

/// A directory's device as the table names it, "MAJOR:MINOR".
std::string DeviceOf(const std::string& path) {
  struct stat status{};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
}

/// The mount point FileSystemOf finds for the directory at `path`, or
/// nothing; its calls are checked on the way: one statx for the mount
/// number, the table read from /proc/self/mountinfo, nothing left open.
std::optional<std::string> MountPointOf(const std::string& path, scripted::ScriptedCalls& table) {
  host::Directory directory;
  std::string rest;
  host::Directory start;
  EXPECT_EQ(host::OpenPathStart(path, start, rest), Fault::None);
  EXPECT_EQ(host::OpenDirectory(start, rest, directory), Fault::None);
  host::Close(start);
  table.script.calls.clear();
  const std::optional<MountedFileSystem> found = FileSystemOf(directory);
  host::Close(directory);
  const auto asked = scripted::CallsNamed(table.script, "statx");
  EXPECT_EQ(asked.size(), 1u);
  for (const auto& call : asked) EXPECT_NE(call.what.find("STATX_MNT_ID"), std::string::npos);
  EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
  if (!found) return std::nullopt;
  EXPECT_FALSE(found->type.empty());
  return found->mount_point;
}

/// The directory's real path and the kernel's table of mounts are read
/// from /proc.
constexpr const char* kNeedsProc =
    "the look reads /proc/self/fd and /proc/self/mountinfo: mount /proc (mount -t proc proc /proc)";

TEST(MountedFileSystemPosix, TheFileSystemIsFoundByItsMountOrItsDeviceAndPath) {
  ASSERT_EQ(::access("/proc/self/fd", R_OK), 0) << kNeedsProc;
  char real[PATH_MAX] = {};
  ASSERT_NE(realpath(".", real), nullptr);
  const std::string here = real;
  const std::string device = DeviceOf(here);
  const std::string other = device == "250:250" ? "250:251" : "250:250";
  g_mount_table_file = here + "/mountinfo-" + std::to_string(::getpid());
  /// A scripted table of mounts, the mount number statx gives, and the
  /// mount point found.
  const struct {
    std::vector<std::string> lines;
    std::optional<std::uint64_t> id;
    std::optional<std::string> found;
  } cases[] = {
      // The number names the mount, whatever its device.
      {{"7 1 " + other + " / /elsewhere rw - ext4 /dev/vdb rw",
        "8 1 " + device + " / / rw - ext4 /dev/vda rw"},
       7, "/elsewhere"},
      // No number: of the mounts of its device, the one its real path lies
      // deepest under, a bind mount elsewhere (listed last) not.
      {{"1 0 " + device + " / / rw - ext4 /dev/vda rw",
        "2 1 " + device + " / " + here + " rw - ext4 /dev/vda rw",
        "3 1 " + device + " /run/netns /run/netns rw - ext4 /dev/vda rw"},
       std::nullopt, here},
      {{"1 0 " + device + " / / rw - ext4 /dev/vda rw",
        "3 1 " + device + " /run/netns /run/netns rw - ext4 /dev/vda rw"},
       8, "/"},
      // qemu-user's bit without the number: 0 names no mount, even one
      // listed under it.
      {{"0 1 " + device + " /run/netns /run/netns rw - ext4 /dev/vda rw",
        "1 0 " + device + " / / rw - ext4 /dev/vda rw"},
       0, "/"},
      // A chroot or a container: no mount listed holds the directory.
      {{"1 0 " + other + " / / rw - ext4 /dev/vdb rw",
        "3 1 " + device + " /run/netns /run/netns rw - ext4 /dev/vda rw"},
       std::nullopt, std::nullopt},
      {{"1 0 " + other + " / / rw - ext4 /dev/vdb rw"}, 8, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.back());
    {
      std::FILE* file = std::fopen(g_mount_table_file.c_str(), "w");
      ASSERT_NE(file, nullptr);
      for (const std::string& line : c.lines) std::fprintf(file, "%s\n", line.c_str());
      std::fclose(file);
    }
    scripted::ScriptedCalls table;
    host::sys.open = &OpenWithScriptedMounts;
    host::sys.statx = &StatxWithScriptedMount;
    g_mount_id = c.id;
    EXPECT_EQ(MountPointOf(here, table), c.found);
  }
  ::unlink(g_mount_table_file.c_str());

  // No table of mounts, or one that fails part way: nothing is told.
  for (const char* call : {"open", "read"}) {
    SCOPED_TRACE(call);
    scripted::ScriptedCalls table;
    table.script.faults.push_back({call, 0, "mountinfo", call[0] == 'o' ? EACCES : EIO});
    EXPECT_FALSE(MountPointOf(here, table));
  }
}
TEST(MountedFileSystemPosix, ABindMountOfTheSameDeviceIsNotTheDirectorysMount) {
  // In a mount namespace of its own: the directory game bound onto view, a
  // second mount of game's device listed after game's own.  Without the
  // mount's number (a kernel before 5.8, qemu-user) each directory's mount
  // is still its own; with it, the number agrees.
  ASSERT_EQ(::access("/proc/self/mountinfo", R_OK), 0) << kNeedsProc;
  char real[PATH_MAX] = {};
  ASSERT_NE(realpath(".", real), nullptr);
  std::string pattern = std::string(real) + "/oskiver-bind-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string top = pattern, game = top + "/game", view = top + "/view";
  ASSERT_EQ(::mkdir(game.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(view.c_str(), 0755), 0);
  const mount_namespace::Said said = mount_namespace::Run(
      [&] { return ::mount(game.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) == 0; },
      [&] {
        std::string points;
        scripted::ScriptedCalls table;
        for (const bool number : {true, false}) {
          if (!number) table.script.faults.push_back({"statx", 0, "", ENOSYS, -1, true});
          for (const std::string& path : {game, view}) {
            points += MountPointOf(path, table).value_or("nothing") + "\n";
          }
        }
        return points;
      });
  ::rmdir(view.c_str());
  ::rmdir(game.c_str());
  ::rmdir(top.c_str());
  if (mount_namespace::Forbidden(said)) GTEST_SKIP() << "the machine forbids it: " << said.text;
  ASSERT_EQ(said.lines.size(), 4u) << said.text;
  // game lies on a mount above it, the same with or without the number.
  const std::string& point = said.lines[0];
  EXPECT_TRUE(point == "/" || game.rfind(point + "/", 0) == 0) << game << " is not on " << point;
  EXPECT_EQ(said.lines[2], point);
  EXPECT_EQ(said.lines[1], view);
  EXPECT_EQ(said.lines[3], view);
}
#endif

}  // namespace

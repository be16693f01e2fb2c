// The look at a directory's file system on a POSIX host, through the table:
// the mount found by its number or by its device, and nothing where the
// kernel's table of mounts cannot be read.
#include "platform/game_directory.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/host_file.h"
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

/// A directory made for a test, with one sparse file, removed at the end.
struct SparseFileDirectory {
  std::string path;
  std::string file;
  SparseFileDirectory() {
    char pattern[] = "/tmp/oskiver-room-XXXXXX";
    path = mkdtemp(pattern);
    file = path + "/twsmf.dat";
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    // One byte far out: a file of 1 MiB that takes at most a block or two.
    if (fd >= 0) {
      (void)!::pwrite(fd, "x", 1, (1 << 20) - 1);
      ::close(fd);
    }
  }
  /// Opens the directory as a run opens its game's, from the path's start.
  Fault Open(host::Directory& game) const {
    host::Directory here;
    std::string rest;
    if (const Fault fault = host::OpenPathStart(path, here, rest); fault != Fault::None) {
      return fault;
    }
    const Fault fault = host::OpenDirectory(here, rest, game);
    host::Close(here);
    return fault;
  }
  ~SparseFileDirectory() {
    ::unlink(file.c_str());
    ::rmdir(path.c_str());
  }
};

TEST(GameDirectoryPosix, TheRoomOnTheDiskAndTheBlocksAFileTakes) {
  SparseFileDirectory made;
  host::Directory game;
  ASSERT_EQ(made.Open(game), Fault::None);

  const auto room = RoomOn(game);
  ASSERT_TRUE(room);
  EXPECT_GT(room->unit, 0u);
  EXPECT_EQ(room->free_bytes % room->unit, 0u);
  EXPECT_TRUE(room->free_files);
  {
    // A disk that cannot tell its room tells nothing.
    scripted::ScriptedCalls table;
    table.script.faults.push_back({"fstatvfs", 1, "", EIO});
    EXPECT_FALSE(RoomOn(game));
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
  }

  host::HeldFile file;
  ASSERT_EQ(host::OpenFile(game, "twsmf.dat", host::Mode::ReadOnly, file.file), Fault::None);
  const auto allocated = AllocatedSizeOf(file.file);
  ASSERT_TRUE(allocated);
  EXPECT_LT(*allocated, std::int64_t{1} << 20);  // the holes take no blocks
  host::Close(game);
}

#ifdef __linux__
TEST(GameDirectoryPosix, ABsdLockIsReadFromTheKernelsTable) {
  SparseFileDirectory made;
  host::Directory game;
  ASSERT_EQ(made.Open(game), Fault::None);
  host::HeldFile file;
  ASSERT_EQ(host::OpenFile(game, "twsmf.dat", host::Mode::ReadOnly, file.file), Fault::None);
  host::Close(game);

  EXPECT_FALSE(BsdLockOn(file.file));
  // A POSIX record lock held on it is no BSD lock.
  const int posix = ::open(made.file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(posix, 0);
  struct flock whole{};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(posix, F_SETLK, &whole), 0);
  EXPECT_FALSE(BsdLockOn(file.file));
  ::close(posix);

  const int holder = ::open(made.file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  for (const int kind : {LOCK_SH, LOCK_EX}) {
    SCOPED_TRACE(kind == LOCK_SH ? "shared" : "exclusive");
    ASSERT_EQ(::flock(holder, kind), 0);
    const auto held = BsdLockOn(file.file);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->exclusive, kind == LOCK_EX);
    EXPECT_EQ(held->process, ::getpid());
    {
      // No table of locks to read: nothing is told.
      scripted::ScriptedCalls table;
      table.script.faults.push_back({"open", 1, "", EACCES});
      EXPECT_FALSE(BsdLockOn(file.file));
    }
  }
  ::close(holder);
  EXPECT_FALSE(BsdLockOn(file.file));
}
#endif

}  // namespace

// The look at a directory's file system on a POSIX host, through the table:
// the mount found by its number or by its device and the directory's real
// path, a bind mount of the same device not taken for it, and nothing where
// no mount listed holds the directory or the kernel's table cannot be read.
#include "platform/game_directory.h"

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#ifdef __linux__
#include <sys/mount.h>
#include <sys/sysmacros.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_file.h"
#include "tests/platform/scripted_calls-posix.h"

namespace {

using host::Fault;

#ifdef __linux__
/// The kernel's table of mounts as a test scripts it: the file the scripted
/// open gives in place of /proc/self/mountinfo, and the mount number statx
/// gives (nothing: none, as under qemu-user).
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

TEST(GameDirectoryPosix, TheFileSystemIsFoundByItsMountOrItsDeviceAndPath) {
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
TEST(GameDirectoryPosix, ABindMountOfTheSameDeviceIsNotTheDirectorysMount) {
  // In a mount namespace of its own, in a child process: the directory game
  // bound onto view, a second mount of game's device listed after game's
  // own.  Without the mount's number (a kernel before 5.8, qemu-user) each
  // directory's mount is still its own; with it, the number agrees.
  char pattern[] = "/tmp/oskiver-bind-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string top = pattern, game = top + "/game", view = top + "/view";
  ASSERT_EQ(::mkdir(game.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(view.c_str(), 0755), 0);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string said;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(game.c_str(), view.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      said = std::string("forbidden: ") + std::strerror(errno);
    } else {
      scripted::ScriptedCalls table;
      for (const bool number : {true, false}) {
        if (!number) table.script.faults.push_back({"statx", 0, "", ENOSYS, -1, true});
        for (const std::string& path : {game, view}) {
          said += MountPointOf(path, table).value_or("nothing") + "\n";
        }
      }
    }
    (void)!::write(pipe_ends[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string said;
  char piece[4096];
  for (ssize_t got; (got = ::read(pipe_ends[0], piece, sizeof piece)) > 0;) said.append(piece, static_cast<std::size_t>(got));
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::rmdir(view.c_str());
  ::rmdir(game.c_str());
  ::rmdir(top.c_str());
  if (said.starts_with("forbidden: ")) {
    const std::string reason = "a bind mount in a mount namespace of its own: " + said;
    if (std::getenv("CI")) FAIL() << "CI must run every test, but the machine forbids " << reason;
    GTEST_SKIP() << "the machine forbids " << reason;
  }
  std::vector<std::string> points;
  for (std::size_t at = 0; at < said.size();) {
    const std::size_t end = said.find('\n', at);
    points.push_back(said.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(points.size(), 4u) << said;
  // game lies on a mount above it, the same with or without the number.
  const std::string& point = points[0];
  EXPECT_TRUE(point == "/" || game.rfind(point + "/", 0) == 0) << game << " is not on " << point;
  EXPECT_EQ(points[2], point);
  EXPECT_EQ(points[1], view);
  EXPECT_EQ(points[3], view);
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

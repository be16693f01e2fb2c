// The room on a disk as the host tells it, on a small tmpfs of a mount
// namespace of its own: its blocks, its free inodes, the blocks a sparse
// file takes, and nothing where the disk cannot tell.
#include "platform/disk_room.h"

#include <stdlib.h>
#ifdef __linux__
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/host_file.h"
#ifdef __linux__
#include "tests/platform/mount_namespace-posix.h"
#endif
#include "tests/platform/scripted_calls-posix.h"
#include "tests/platform/sparse_file_directory-posix.h"

namespace {

using host::Fault;

#ifdef __linux__
TEST(DiskRoomPosix, TheRoomOnASmallDiskAndTheBlocksAFileTakes) {
  // A disk of 1 MiB and 64 inodes, whatever the machine's own disks count.
  std::string pattern = CurrentDirectory() + "/oskiver-disk-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string disk = pattern;
  const mount_namespace::Said said = mount_namespace::Run(
      [&] {
        return ::mount("oskiver-room", disk.c_str(), "tmpfs", 0, "size=1m,nr_inodes=64") == 0;
      },
      [&] {
        SparseFileDirectory made(disk);
        host::Directory game;
        if (made.Open(game) != Fault::None) return std::string("cannot open ") + made.path;
        const auto room = RoomOn(game);
        std::string told;
        {
          // A disk that cannot tell its room tells nothing.
          scripted::ScriptedCalls table;
          table.script.faults.push_back({"fstatvfs", 1, "", EIO});
          told = RoomOn(game) ? "told" : "untold";
          if (!table.script.open.empty()) told += ", left open: " + scripted::OpenNames(table.script);
        }
        host::HeldFile file;
        const bool opened =
            host::OpenFile(game, "twsmf.dat", host::Mode::ReadOnly, file.file) == Fault::None;
        const auto allocated = opened ? AllocatedSizeOf(file.file) : std::nullopt;
        host::Close(game);
        if (!room || !room->free_files || !allocated) return std::string("no room told");
        return std::to_string(room->unit) + "\n" + std::to_string(room->free_bytes) + "\n" +
               std::to_string(*room->free_files) + "\n" + std::to_string(*allocated) + "\n" +
               told;
      });
  ::rmdir(disk.c_str());
  if (mount_namespace::Forbidden(said)) GTEST_SKIP() << "the machine forbids it: " << said.text;
  ASSERT_EQ(said.lines.size(), 5u) << said.text;
  const std::uint64_t unit = std::stoull(said.lines[0]);
  const std::uint64_t free_bytes = std::stoull(said.lines[1]);
  const std::uint64_t free_files = std::stoull(said.lines[2]);
  const std::int64_t allocated = std::stoll(said.lines[3]);
  // tmpfs hands out whole pages.
  EXPECT_EQ(unit, static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(free_bytes % unit, 0u);
  // The file's block is taken, its holes are not.
  EXPECT_LE(free_bytes, (std::uint64_t{1} << 20) - unit);
  EXPECT_GE(free_bytes, (std::uint64_t{1} << 20) - 4 * unit);
  EXPECT_GT(allocated, 0);
  EXPECT_LT(allocated, std::int64_t{1} << 20);
  // The directory and the file made take two of the 64 inodes at least.
  EXPECT_LE(free_files, 62u);
  EXPECT_GT(free_files, 0u);
  EXPECT_EQ(said.lines[4], "untold");
}
#endif

}  // namespace

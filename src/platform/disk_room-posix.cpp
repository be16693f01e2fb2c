#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/descriptor-posix.h"
#include "platform/disk_room.h"
#include "platform/stream_guard-posix.h"
#include "platform/system_calls-posix.h"

using host::Fd;
using host::sys;

std::optional<DiskRoom> RoomOn(const host::Directory& directory) {
  const int fd = host::OffStandardStreams(
      sys.openat(Fd(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd < 0) return std::nullopt;
  struct statvfs disk{};
  const bool told = sys.fstatvfs(fd, &disk) == 0;
  sys.close(fd);
  // A file system that counts no blocks (a FUSE one, say) tells nothing.
  const std::uint64_t unit = disk.f_frsize != 0 ? disk.f_frsize : disk.f_bsize;
  if (!told || disk.f_blocks == 0 || unit == 0) return std::nullopt;
  // The blocks and inodes kept for the superuser are its to take (ext4's
  // reserve); a run by root in another user's directory acts as that user,
  // and so does this process by then.
  const bool superuser = sys.geteuid() == 0;
  DiskRoom room;
  room.unit = unit;
  room.free_bytes = static_cast<std::uint64_t>(superuser ? disk.f_bfree : disk.f_bavail) * unit;
  if (disk.f_files != 0) {
    room.free_files = static_cast<std::uint64_t>(superuser ? disk.f_ffree : disk.f_favail);
  }
  return room;
}

std::optional<std::int64_t> AllocatedSizeOf(host::File file) {
  struct stat status{};
  if (sys.fstat(Fd(file), &status) != 0) return std::nullopt;
  // st_blocks counts units of 512 bytes whatever the file system's block.
  return static_cast<std::int64_t>(status.st_blocks) * 512;
}

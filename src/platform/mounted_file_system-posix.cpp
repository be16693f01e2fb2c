#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <cstdint>

#include "platform/descriptor-posix.h"
#include "platform/kernel_table-posix.h"
#include "platform/mount_table.h"
#include "platform/mounted_file_system.h"
#include "platform/system_calls-posix.h"

using host::Fd;
using host::sys;

#ifdef __linux__
namespace {

/// The directory's real path as the kernel names it, from this process's
/// root as its table of mounts names the mount points; empty where the
/// kernel does not tell.
std::string RealPathOf(const host::Directory& directory) {
  const int fd = Fd(directory);
  const std::string link = fd == AT_FDCWD ? "/proc/self/cwd" : "/proc/self/fd/" + std::to_string(fd);
  std::string path(4096, '\0');
  for (;;) {
    const ssize_t length = sys.readlinkat(AT_FDCWD, link.c_str(), path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path.starts_with('/') ? path : std::string();
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace
#endif

std::optional<MountedFileSystem> FileSystemOf(const host::Directory& directory) {
#ifdef __linux__
  struct stat status{};
  if (sys.fstat(Fd(directory), &status) != 0) return std::nullopt;
  // The mount itself where the kernel names it (5.8 on), else its device.
  std::optional<std::uint64_t> id;
  struct statx look{};
  // qemu-user gives the field's bit but not the number: no mount is 0.
  if (sys.statx(Fd(directory), "", AT_EMPTY_PATH, STATX_MNT_ID, &look) == 0 &&
      (look.stx_mask & STATX_MNT_ID) != 0 && look.stx_mnt_id != 0) {
    id = look.stx_mnt_id;
  }
  std::string table;
  if (!ReadKernelTable("/proc/self/mountinfo", table)) return std::nullopt;
  const std::optional<MountEntry> mount = FindMount(
      table, id, static_cast<std::uint32_t>(major(status.st_dev)),
      static_cast<std::uint32_t>(minor(status.st_dev)), RealPathOf(directory));
  if (!mount) return std::nullopt;
  MountedFileSystem found{mount->type, mount->source, mount->mount_point, mount->options,
                          std::nullopt};
  // The client's own translators are seen only at the root of its mount.
  if (mount->type == "fuse.glusterfs" && mount->root == "/") {
    found.gluster_graph = LookAtGlusterGraph(mount->mount_point);
  }
  return found;
#else
  (void)directory;
  return std::nullopt;
#endif
}

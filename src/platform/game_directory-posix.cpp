#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/shown_name.h"
#include "platform/game_directory.h"
#include "platform/lock_table.h"
#include "platform/mount_table.h"
#include "platform/process.h"
#include "platform/stream_guard-posix.h"
#include "platform/system_calls-posix.h"

using host::sys;

namespace {

/// The descriptor of a directory: AT_FDCWD stands for the current directory.
int Fd(const host::Directory& directory) { return static_cast<int>(directory.value); }

std::string ErrorText(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + ShownName(path) + ": " + std::strerror(error);
}

/// True when `user` is one of the users the mode's bits of `status` grant
/// `bit` to (S_IWUSR, S_IXUSR), by owner, group or supplementary group, the
/// groups counted as a run by root takes them (GroupsOfUser).  A user the
/// user database has no entry for, or cannot be asked about, is granted
/// nothing: a run by root refuses to act as one.
bool Grants(const struct stat& status, const HostUser& user, mode_t owner_bit) {
  if (user.id == kSuperuser) return true;
  const UserGroups known = GroupsOfUser(static_cast<uid_t>(user.id));
  if (known.lookup != UserLookup::Found) return false;
  if (status.st_uid == user.id) return (status.st_mode & owner_bit) != 0;
  const std::vector<gid_t>& groups = known.groups;
  const mode_t group_bit = owner_bit >> 3;
  const mode_t other_bit = owner_bit >> 6;
  if (std::find(groups.begin(), groups.end(), status.st_gid) != groups.end()) {
    return (status.st_mode & group_bit) != 0;
  }
  return (status.st_mode & other_bit) != 0;
}

/// True when the directory lies on a file system mounted read-only.
bool OnReadOnlyDisk(const host::Directory& directory) {
  const int fd = host::OffStandardStreams(
      sys.openat(Fd(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd < 0) return false;
  struct statvfs disk{};
  const bool read_only = sys.fstatvfs(fd, &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0;
  sys.close(fd);
  return read_only;
}

#ifdef __linux__
/// The most of a kernel table that is read: far more than a machine's
/// mounts or locks take.
constexpr std::size_t kMostTableBytes = std::size_t{8} << 20;

/// A table of the kernel's (mounts, locks) read whole; false when it cannot
/// be read.
bool ReadKernelTable(const char* path, std::string& table) {
  table.clear();
  const int fd = host::OffStandardStreams(sys.open(path, O_RDONLY | O_CLOEXEC));
  if (fd < 0) return false;
  char piece[16384];
  bool read = true;
  for (;;) {
    const ssize_t got = sys.read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || table.size() > kMostTableBytes) {
      read = got == 0;
      break;
    }
    table.append(piece, static_cast<std::size_t>(got));
  }
  sys.close(fd);
  return read;
}

/// Whether a GlusterFS client mounted at `mount_point` has its metadata
/// cache in its active graph: the graph's translators are the entries of
/// .meta/graphs/active at the mount's root, and md-cache is named
/// VOLUME-md-cache there while the volume's performance.stat-prefetch is on.
std::optional<bool> GlusterMetadataCache(const std::string& mount_point) {
  const std::string graph = mount_point + "/.meta/graphs/active";
  const int fd =
      host::OffStandardStreams(sys.open(graph.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* stream = fd < 0 ? nullptr : sys.fdopendir(fd);
  if (!stream) {
    if (fd >= 0) sys.close(fd);
    return std::nullopt;
  }
  static constexpr std::string_view kCache = "-md-cache";
  bool cache = false;
  for (;;) {
    errno = 0;
    const dirent* found = sys.readdir(stream);
    if (!found) break;
    const std::string_view name = found->d_name;
    if (name.size() > kCache.size() && name.ends_with(kCache)) cache = true;
  }
  const int failed = errno;
  sys.closedir(stream);
  if (failed != 0) return std::nullopt;
  return cache;
}
#endif

}  // namespace

std::string EnterDirectory(const std::string& path) {
  if (sys.chdir(path.c_str()) != 0) return ErrorText("cannot enter", path, errno);
  return {};
}

std::string CurrentDirectoryShown() {
  std::vector<char> buffer(4096);
  while (sys.getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return ShownName(buffer.data());
}

bool ListEntries(const host::Directory& directory, std::vector<DirectoryEntry>& entries,
                 std::string& error) {
  entries.clear();
  const int listing = host::OffStandardStreams(
      sys.openat(Fd(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* stream = listing < 0 ? nullptr : sys.fdopendir(listing);
  if (!stream) {
    error = std::strerror(errno);
    if (listing >= 0) sys.close(listing);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* found = sys.readdir(stream);
    if (!found) break;
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.name = name;
    entry.shown = ShownName(name);
    struct stat status{};
    if (sys.fstatat(dirfd(stream), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.link = S_ISLNK(status.st_mode);
      if (entry.link && sys.fstatat(dirfd(stream), name.c_str(), &status, 0) != 0) {
        entry.kind = EntryKind::Dangling;
      } else {
        entry.kind = S_ISREG(status.st_mode)   ? EntryKind::Regular
                     : S_ISDIR(status.st_mode) ? EntryKind::Directory
                                               : EntryKind::Other;
        entry.size = static_cast<std::int64_t>(status.st_size);
        entry.owner = static_cast<std::uint32_t>(status.st_uid);
      }
    } else {
      entry.kind = EntryKind::Dangling;
    }
    entries.push_back(std::move(entry));
  }
  const int failed = errno;
  sys.closedir(stream);
  if (failed != 0) {
    error = std::strerror(failed);
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

std::optional<HostUser> ProcessUser() {
  return UserOfId(static_cast<std::uint32_t>(sys.geteuid()));
}

std::optional<HostUser> OwnerOf(const host::Directory& directory) {
  struct stat status{};
  if (sys.fstatat(Fd(directory), ".", &status, 0) != 0) return std::nullopt;
  return UserOfId(static_cast<std::uint32_t>(status.st_uid));
}

HostUser UserOfId(std::uint32_t id) {
  HostUser user;
  user.id = id;
  const UserGroups known = GroupsOfUser(static_cast<uid_t>(id));
  user.known = known.lookup == UserLookup::Found;
  user.name = known.name.empty() ? std::to_string(id) : ShownName(known.name);
  return user;
}

WriteAccess MayWrite(const host::Directory& directory, const std::string& name,
                     const std::optional<HostUser>& user) {
  const bool folder = name == ".";
  if (!user) {
    // The host's own answer for the process: modes, access lists, the disk.
    if (sys.faccessat(Fd(directory), name.c_str(), folder ? W_OK | X_OK : W_OK, AT_EACCESS) == 0) {
      return WriteAccess::Granted;
    }
    return errno == EROFS ? WriteAccess::ReadOnlyDisk : WriteAccess::Denied;
  }
  // Another user: the modes alone tell (an access list is not read).
  if (OnReadOnlyDisk(directory)) return WriteAccess::ReadOnlyDisk;
  struct stat status{};
  if (sys.fstatat(Fd(directory), name.c_str(), &status, 0) != 0) return WriteAccess::Denied;
  const bool granted = Grants(status, *user, S_IWUSR) && (!folder || Grants(status, *user, S_IXUSR));
  return granted ? WriteAccess::Granted : WriteAccess::Denied;
}

HeldLock LockHeldOn(host::File file, bool exclusive) {
  struct flock lock{};
  lock.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  const int fd = static_cast<int>(file.value);
  // The question asks for no access: a file open for reading can be asked
  // about a write lock.  The locks of open files and those of processes
  // answer each other.
#ifdef F_OFD_GETLK
  int answered = sys.fcntl(fd, F_OFD_GETLK, &lock);
  if (answered != 0 && errno == EINVAL) answered = sys.fcntl(fd, F_GETLK, &lock);
#else
  const int answered = sys.fcntl(fd, F_GETLK, &lock);
#endif
  // A file system that keeps no locks holds none.
  if (answered != 0 || lock.l_type == F_UNLCK) return HeldLock::None;
  return lock.l_type == F_WRLCK ? HeldLock::Exclusive : HeldLock::Shared;
}

std::optional<MountedFileSystem> FileSystemOf(const host::Directory& directory) {
#ifdef __linux__
  struct stat status{};
  if (sys.fstat(Fd(directory), &status) != 0) return std::nullopt;
  // The mount itself where the kernel names it (5.8 on), else its device.
  std::optional<std::uint64_t> id;
  struct statx look{};
  if (sys.statx(Fd(directory), "", AT_EMPTY_PATH, STATX_MNT_ID, &look) == 0 &&
      (look.stx_mask & STATX_MNT_ID) != 0) {
    id = look.stx_mnt_id;
  }
  std::string table;
  if (!ReadKernelTable("/proc/self/mountinfo", table)) return std::nullopt;
  const std::optional<MountEntry> mount = FindMount(
      table, id, static_cast<std::uint32_t>(major(status.st_dev)),
      static_cast<std::uint32_t>(minor(status.st_dev)));
  if (!mount) return std::nullopt;
  MountedFileSystem found{mount->type, mount->source, mount->mount_point, mount->options,
                          std::nullopt};
  // The client's own translators are seen only at the root of its mount.
  if (mount->type == "fuse.glusterfs" && mount->root == "/") {
    found.metadata_cache = GlusterMetadataCache(mount->mount_point);
  }
  return found;
#else
  (void)directory;
  return std::nullopt;
#endif
}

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
  if (sys.fstat(static_cast<int>(file.value), &status) != 0) return std::nullopt;
  // st_blocks counts units of 512 bytes whatever the file system's block.
  return static_cast<std::int64_t>(status.st_blocks) * 512;
}

std::optional<BsdLock> BsdLockOn(host::File file) {
#ifdef __linux__
  struct stat status{};
  if (sys.fstat(static_cast<int>(file.value), &status) != 0) return std::nullopt;
  std::string table;
  if (!ReadKernelTable("/proc/locks", table)) return std::nullopt;
  const std::optional<LockEntry> held =
      FindHeldFlock(table, static_cast<std::uint32_t>(major(status.st_dev)),
                    static_cast<std::uint32_t>(minor(status.st_dev)),
                    static_cast<std::uint64_t>(status.st_ino));
  if (!held) return std::nullopt;
  return BsdLock{held->exclusive, held->process > 0 ? held->process : 0};
#else
  (void)file;
  return std::nullopt;
#endif
}

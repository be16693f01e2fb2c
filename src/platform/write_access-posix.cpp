#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/descriptor-posix.h"
#include "platform/process.h"
#include "platform/stream_guard-posix.h"
#include "platform/system_calls-posix.h"
#include "platform/write_access.h"

using host::Fd;
using host::sys;

namespace {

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

}  // namespace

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

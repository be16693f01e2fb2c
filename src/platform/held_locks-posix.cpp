#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/descriptor-posix.h"
#include "platform/held_locks.h"
#include "platform/kernel_table-posix.h"
#include "platform/lock_table.h"
#include "platform/system_calls-posix.h"
#include "platform/whole_file_lock-posix.h"

using host::Fd;
using host::sys;

HeldLock LockHeldOn(host::File file, bool exclusive) {
  struct flock lock = WholeFileLock(static_cast<short>(exclusive ? F_WRLCK : F_RDLCK));
  const int fd = Fd(file);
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

std::optional<BsdLock> BsdLockOn(host::File file) {
#ifdef __linux__
  struct stat status{};
  if (sys.fstat(Fd(file), &status) != 0) return std::nullopt;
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

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_file.h"
#include "platform/kernel_file_system-posix.h"
#include "platform/system_calls-posix.h"

namespace host {

namespace {

/// A descriptor this file opened for a look of its own, closed when it goes;
/// errno is kept across the close, for the fault of the call before it.
struct HeldDescriptor {
  int fd;
  explicit HeldDescriptor(int opened) : fd(opened) {}
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;
  ~HeldDescriptor() {
    if (fd < 0) return;
    const int error = errno;
    sys.close(fd);
    errno = error;
  }
};

/// The error number of the last call of this layer that failed.
int g_last_error = 0;

/// Retries a call that a signal interrupted.
template <class Call>
auto Retry(Call call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

/// The kind of an error number, outside the lock calls.
Fault KindOf(int error) {
  switch (error) {
    case 0: return Fault::None;
    case ENOENT: return Fault::NotFound;
    case ENOTDIR: return Fault::PathNotFound;
    case EEXIST: return Fault::Exists;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return Fault::AccessDenied;  // a running program's file can still be read
    case EROFS: return Fault::ReadOnlyDisk;
    case EAGAIN: return Fault::Sharing;
    case ENAMETOOLONG: return Fault::NameTooLong;
    case EMFILE:
    case ENFILE: return Fault::TooManyFiles;
    case ENXIO:
    case ENODEV: return Fault::NoDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Fault::DiskFull;
    case EIO: return Fault::DeviceError;
    default: return Fault::Other;
  }
}

/// Records the error of a failed call and gives its kind.
Fault Failed(int error) {
  g_last_error = error;
  return KindOf(error);
}

/// The descriptor of an open file.
int Fd(File file) { return static_cast<int>(file.value); }

/// The descriptor of a directory: AT_FDCWD stands for the current directory.
int Fd(const Directory& directory) { return static_cast<int>(directory.value); }

#ifdef O_PATH
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

/// True when a descriptor opened for reading only lies on a file system
/// mounted read-only: the open fell back to reading because the disk is
/// write-protected, not because the file is.
bool OpenedReadOnlyOnReadOnlyDisk(int fd) {
  const int flags = sys.fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return false;
  struct statvfs disk{};
  return sys.fstatvfs(fd, &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0;
}

/// Sets `kernel` when the file system of a descriptor is one of the kernel's own,
/// whose "files" are windows on the kernel (procfs, sysfs and their kin): they
/// call themselves regular files of no size, and a write into one changes
/// the machine, not a disk.
Fault OnKernelFileSystem(int fd, bool& kernel) {
  kernel = false;
#ifdef __linux__
  struct statfs disk{};
  if (sys.fstatfs(fd, &disk) != 0) return Failed(errno);
  // The field's type differs between CPUs; the magic numbers are 32 bits.
  kernel = KernelFileSystem(static_cast<std::uint32_t>(disk.f_type)).has_value();
#else
  (void)fd;
#endif
  return Fault::None;
}

/// Fault::None when `status` and the file system of `fd` are those of a
/// disk file; Fault::NotRegular otherwise.
Fault KindOfOpenFile(int fd, const struct stat& status) {
  if (!S_ISREG(status.st_mode)) return Fault::NotRegular;
  bool kernel = false;
  if (const Fault fault = OnKernelFileSystem(fd, kernel); fault != Fault::None) return fault;
  return kernel ? Fault::NotRegular : Fault::None;
}

/// Looks at what `name` inside `in` is, through a link, before it is opened
/// for reading or writing: a device, FIFO or socket is never opened, since
/// the open alone can block or act on the device.  Fault::None for a disk
/// file and for a name that does not exist (the open itself then says so).
Fault LookBeforeOpen(int in, const std::string& name) {
#ifdef O_PATH
  // A descriptor of the file that reads and writes nothing, so that its file
  // system can be asked for too.
  const HeldDescriptor probe{
      Retry([&] { return sys.openat(in, name.c_str(), O_PATH | O_CLOEXEC); })};
  if (probe.fd < 0) return errno == ENOENT ? Fault::None : Failed(errno);
  struct stat status{};
  if (sys.fstat(probe.fd, &status) != 0) return Failed(errno);
  return KindOfOpenFile(probe.fd, status);
#else
  struct stat status{};
  if (sys.fstatat(in, name.c_str(), &status, 0) != 0) {
    return errno == ENOENT ? Fault::None : Failed(errno);
  }
  return S_ISREG(status.st_mode) ? Fault::None : Fault::NotRegular;
#endif
}

/// Letter case matters nowhere in a DOS name: only a to z and A to Z are
/// folded, every other byte compares as itself.
bool SameRegardlessOfCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

const bool kDriveLetters = false;

Fault OpenStartDirectory(char drive, bool from_root, Directory& out) {
  out = Directory{};
  // Names here carry no drive letter: every path lies on the one tree.
  if (drive != 0) return Failed(ENXIO);
  const int fd = Retry([&] { return sys.open(from_root ? "/" : ".", kDirectoryFlags); });
  if (fd < 0) return Failed(errno);
  out.value = fd;
  return Fault::None;
}

Fault OpenDirectory(const Directory& in, const std::string& name, Directory& out) {
  out = Directory{};
  const int fd = Retry([&] { return sys.openat(Fd(in), name.c_str(), kDirectoryFlags); });
  if (fd < 0) return Failed(errno);
  out.value = fd;
  return Fault::None;
}

Fault FindEntry(const Directory& in, const std::string& name, std::optional<std::string>& found) {
  found.reset();
  struct stat status{};
  if (sys.fstatat(Fd(in), name.c_str(), &status, 0) == 0 || name == "." || name == "..") {
    // The name as spelled exists.
    found = name;
    return Fault::None;
  }
  // A look that fails otherwise than for a missing name cannot tell whether
  // the directory holds the name in another letter case.
  if (errno != ENOENT) return Failed(errno);

  HeldDescriptor listing{
      Retry([&] { return sys.openat(Fd(in), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); })};
  if (listing.fd < 0) return Failed(errno);
  DIR* entries = sys.fdopendir(listing.fd);
  if (!entries) return Failed(errno);
  // The listing owns the descriptor from now on, and closes it.
  listing.fd = -1;
  std::optional<std::string> best;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = sys.readdir(entries);
    if (!entry) {
      error = errno;
      break;
    }
    if (!SameRegardlessOfCase(entry->d_name, name.c_str())) continue;
    if (!best || std::strcmp(entry->d_name, best->c_str()) < 0) best = entry->d_name;
  }
  sys.closedir(entries);
  if (error != 0) return Failed(error);
  found = best;
  return Fault::None;
}

Fault OpenFile(const Directory& in, const std::string& name, Mode mode, File& out) {
  out = kNoFile;
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  switch (mode) {
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::WriteOnly: flags |= O_WRONLY; break;
    case Mode::ReadOnly:
    case Mode::ReadText: flags |= O_RDONLY; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  // A new file is made by the open itself, which follows no link and takes
  // no existing entry; any other open looks first.
  if (mode != Mode::Create) {
    if (const Fault kind = LookBeforeOpen(Fd(in), name); kind != Fault::None) return kind;
  }
  const int fd = Retry([&] { return sys.openat(Fd(in), name.c_str(), flags, 0666); });
  if (fd < 0) return Failed(errno);
  out.value = fd;
  return Fault::None;
}

Fault CheckRegularFile(File file) {
  // Looked at again on the open file: the name may have been given to
  // something else between the look and the open.
  struct stat status{};
  if (sys.fstat(Fd(file), &status) != 0) return Failed(errno);
  return KindOfOpenFile(Fd(file), status);
}

Fault LockWholeFile(File file, bool exclusive, int wait_ms) {
  struct flock lock{};
  lock.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
#ifdef F_OFD_SETLK
  int command = F_OFD_SETLK;
#else
  int command = F_SETLK;
#endif
  int waited_ms = 0;
  int pause_ms = 1;
  for (;;) {
    if (Retry([&] { return sys.fcntl(Fd(file), command, &lock); }) == 0) return Fault::None;
    const int error = errno;
#ifdef F_OFD_SETLK
    if (error == EINVAL && command == F_OFD_SETLK) {
      // A kernel without locks of the open file: the process's own record
      // locks do the same for a program that opens each file once.
      command = F_SETLK;
      continue;
    }
#endif
    switch (error) {
      case EAGAIN:
      case EACCES:
        // Another process holds a conflicting lock: wait for it, a while.
        break;
      case ENOLCK:
      case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
      case ENOTSUP:
#endif
      case EINVAL:
        // The file system keeps no locks (a network file system mounted
        // without them answers ENOLCK, some others EOPNOTSUPP or, for the
        // record locks too, EINVAL): there is nothing to wait for.
        g_last_error = error;
        return Fault::NoLocks;
      default:
        return Failed(error);
    }
    if (waited_ms >= wait_ms) {
      g_last_error = EAGAIN;
      return Fault::Sharing;
    }
    timespec pause{0, pause_ms * 1000000L};
    sys.nanosleep(&pause, nullptr);
    waited_ms += pause_ms;
    if (pause_ms < 50) pause_ms *= 2;
  }
}

Fault ReadAt(File file, std::uint8_t* buffer, std::size_t size, std::int64_t offset,
             std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t part = Retry([&] {
      return sys.pread(Fd(file), buffer + got, size - got,
                   static_cast<off_t>(offset) + static_cast<off_t>(got));
    });
    if (part < 0) return Failed(errno);
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return Fault::None;
}

Fault WriteAt(File file, const std::uint8_t* buffer, std::size_t size, std::int64_t offset,
              std::size_t& put) {
  put = 0;
  // A write past the process's file size limit would end the process with a
  // signal; held off for the write, the limit comes back as EFBIG instead.
  struct sigaction ignore{};
  struct sigaction previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool held = sys.sigaction(SIGXFSZ, &ignore, &previous) == 0;
  const ssize_t stored =
      Retry([&] { return sys.pwrite(Fd(file), buffer, size, static_cast<off_t>(offset)); });
  int error = stored < 0 ? errno : 0;
  if (held) sys.sigaction(SIGXFSZ, &previous, nullptr);
  if (stored >= 0) {
    put = static_cast<std::size_t>(stored);
    return Fault::None;
  }
  // The host says only that the descriptor is not open for writing; on a
  // write-protected disk that is the disk's refusal, not the file's.
  if (error == EBADF && OpenedReadOnlyOnReadOnlyDisk(Fd(file))) error = EROFS;
  return Failed(error);
}

Fault Truncate(File file, std::int64_t length) {
  if (Retry([&] { return sys.ftruncate(Fd(file), static_cast<off_t>(length)); }) < 0) {
    return Failed(errno);
  }
  return Fault::None;
}

Fault SizeOf(File file, std::int64_t& size) {
  size = 0;
  struct stat status{};
  if (sys.fstat(Fd(file), &status) != 0) return Failed(errno);
  size = static_cast<std::int64_t>(status.st_size);
  return Fault::None;
}

Fault Close(File& file) {
  if (!IsOpen(file)) return Fault::None;
  const int fd = Fd(file);
  file = kNoFile;
  // The descriptor is gone after close whatever it answers, so it is never
  // closed twice; an interrupted close is not repeated.
  if (sys.close(fd) != 0 && errno != EINTR) return Failed(errno);
  return Fault::None;
}

void Close(Directory& directory) {
  if (directory.value >= 0) sys.close(Fd(directory));
  directory = Directory{};
}

std::string LastFaultText() { return std::strerror(g_last_error); }

}  // namespace host

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_file.h"

namespace host {

namespace {

/// Retries a call that a signal interrupted.
template <class Call>
auto Retry(Call call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

#ifdef O_PATH
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

/// True when a descriptor opened for reading only lies on a file system
/// mounted read-only: the open fell back to reading because the disk is
/// write-protected, not because the file is.
bool OpenedReadOnlyOnReadOnlyDisk(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return false;
  struct statvfs disk{};
  return fstatvfs(fd, &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0;
}

/// Letter case matters nowhere in a DOS name: only a to z and A to Z are
/// folded, every other byte compares as itself.
bool SameRegardlessOfCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

int OpenStartDirectory(bool from_root, int& error) {
  int fd = Retry([&] { return open(from_root ? "/" : ".", kDirectoryFlags); });
  error = fd < 0 ? errno : 0;
  return fd;
}

int OpenDirectory(int directory, const std::string& name, int& error) {
  int fd = Retry([&] { return openat(directory, name.c_str(), kDirectoryFlags); });
  error = fd < 0 ? errno : 0;
  return fd;
}

std::optional<std::string> FindEntry(int directory, const std::string& name) {
  struct stat status{};
  if (fstatat(directory, name.c_str(), &status, 0) == 0) return name;
  if (errno != ENOENT) return name;  // let the open report what is wrong with it
  if (name == "." || name == "..") return name;

  int listing = Retry([&] { return openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (listing < 0) return std::nullopt;
  DIR* entries = fdopendir(listing);
  if (!entries) {
    close(listing);
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (dirent* entry = readdir(entries)) {
    if (!SameRegardlessOfCase(entry->d_name, name.c_str())) continue;
    if (!best || std::strcmp(entry->d_name, best->c_str()) < 0) best = entry->d_name;
  }
  closedir(entries);
  return best;
}

int OpenFile(int directory, const std::string& name, Mode mode, int& error) {
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  switch (mode) {
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::WriteOnly: flags |= O_WRONLY; break;
    case Mode::ReadOnly: flags |= O_RDONLY; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_EXCL; break;
  }
  int fd = Retry([&] { return openat(directory, name.c_str(), flags, 0666); });
  error = fd < 0 ? errno : 0;
  return fd;
}

bool IsRegularFile(int fd, int& error) {
  struct stat status{};
  if (fstat(fd, &status) != 0) {
    error = errno;
    return false;
  }
  error = 0;
  return S_ISREG(status.st_mode);
}

int LockWholeFile(int fd, bool exclusive, int wait_ms) {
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
    if (Retry([&] { return fcntl(fd, command, &lock); }) == 0) return 0;
    int error = errno;
#ifdef F_OFD_SETLK
    if (error == EINVAL && command == F_OFD_SETLK) {
      // A kernel without locks of the open file: the process's own record
      // locks do the same for a program that opens each file once.
      command = F_SETLK;
      continue;
    }
#endif
    if (error != EAGAIN && error != EACCES) return error;
    if (waited_ms >= wait_ms) return EAGAIN;
    timespec pause{0, pause_ms * 1000000L};
    nanosleep(&pause, nullptr);
    waited_ms += pause_ms;
    if (pause_ms < 50) pause_ms *= 2;
  }
}

long ReadAt(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t offset, int& error) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = Retry([&] {
      return pread(fd, buffer + done, size - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    });
    if (got < 0) {
      error = errno;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  error = 0;
  return static_cast<long>(done);
}

long WriteAt(int fd, const std::uint8_t* buffer, std::size_t size, std::int64_t offset,
             int& error) {
  // A write past the process's file size limit would end the process with a
  // signal; held off for the write, the limit comes back as EFBIG instead.
  struct sigaction ignore{};
  struct sigaction previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool held = sigaction(SIGXFSZ, &ignore, &previous) == 0;
  ssize_t put = Retry([&] { return pwrite(fd, buffer, size, static_cast<off_t>(offset)); });
  error = put < 0 ? errno : 0;
  if (held) sigaction(SIGXFSZ, &previous, nullptr);
  // The host says only that the descriptor is not open for writing; on a
  // write-protected disk that is the disk's refusal, not the file's.
  if (put < 0 && error == EBADF && OpenedReadOnlyOnReadOnlyDisk(fd)) error = EROFS;
  return static_cast<long>(put);
}

int Truncate(int fd, std::int64_t length, int& error) {
  int result = Retry([&] { return ftruncate(fd, static_cast<off_t>(length)); });
  error = result < 0 ? errno : 0;
  return result;
}

std::int64_t SizeOf(int fd, int& error) {
  struct stat status{};
  if (fstat(fd, &status) != 0) {
    error = errno;
    return -1;
  }
  error = 0;
  return static_cast<std::int64_t>(status.st_size);
}

void CloseHandle(int fd) {
  if (fd >= 0) close(fd);
}

}  // namespace host

#pragma once
// The POSIX table of system calls as the tests script it: each entry notes
// its call, gives the fault the script has for it, and otherwise makes the
// real call; the standard output is kept, not written, and the clock stands
// still.
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <ctime>
#include <string>

#include "platform/system_calls-posix.h"
#include "tests/platform/scripted_calls.h"

namespace scripted {

/// An error number and its name, for the tables of the errors each call
/// can give.
struct Error {
  int number;
  const char* name;
};

/// The CPU the tests run on, for the matrices' figures.
inline const char* Cpu() {
#if defined(__x86_64__)
  return "x86-64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__arm__)
  return "armhf";
#else
  return "another CPU";
#endif
}

/// The script of the table in place.
inline Script* g_script = nullptr;

/// The time the clock of the table gives: 2026-03-07 12:00:00.25 UTC.
inline constexpr timespec kFrozenClock{1772884800, 250000000};

/// The name a descriptor was opened under, for a call's words.
inline std::string NameOf(int fd) {
  if (fd == 1) return "standard output";
  if (fd == 2) return "standard error";
  const auto found = g_script->open.find(fd);
  return found != g_script->open.end() ? found->second : "fd " + std::to_string(fd);
}

inline std::string OpenFlagsText(int flags) {
  std::string text;
  switch (flags & O_ACCMODE) {
    case O_WRONLY: text = "O_WRONLY"; break;
    case O_RDWR: text = "O_RDWR"; break;
    default: text = "O_RDONLY"; break;
  }
#ifdef O_PATH
  if (flags & O_PATH) text = "O_PATH";
#endif
  if (flags & O_DIRECTORY) text += "|O_DIRECTORY";
  if (flags & O_CREAT) text += "|O_CREAT";
  if (flags & O_EXCL) text += "|O_EXCL";
  return text;
}

inline std::string FcntlCommandText(int command) {
  switch (command) {
    case F_GETFL: return "F_GETFL";
    case F_GETFD: return "F_GETFD";
    case F_SETLK: return "F_SETLK";
    case F_SETLKW: return "F_SETLKW";
#ifdef F_OFD_SETLK
    case F_OFD_SETLK: return "F_OFD_SETLK";
    case F_OFD_SETLKW: return "F_OFD_SETLKW";
#endif
    case F_DUPFD_CLOEXEC: return "F_DUPFD_CLOEXEC";
    default: return "command " + std::to_string(command);
  }
}

/// True for an fcntl command that takes a lock.
inline bool IsLockCommand(long command) {
#ifdef F_OFD_SETLK
  if (command == F_OFD_SETLK || command == F_OFD_SETLKW) return true;
#endif
  return command == F_SETLK || command == F_SETLKW;
}

/// A failed call's answer: the fault's error number and -1.
inline int Fail(const Fault& fault) {
  errno = static_cast<int>(fault.error);
  return -1;
}

/// The bytes a call moves: all it was asked for, or a short fault's count.
inline std::size_t Moved(const Fault* fault, std::size_t size) {
  return fault ? std::min(size, static_cast<std::size_t>(fault->count)) : size;
}

/// A call whose fault, if it meets one, is only an error.
inline bool FailsAt(const char* name, const std::string& what, long detail, int& result) {
  if (const Fault* fault = Meet(*g_script, name, what, detail)) {
    result = Fail(*fault);
    return true;
  }
  return false;
}

namespace posix {

inline int Open(const char* path, int flags, ...) {
  int mode = 0;
  if (flags & O_CREAT) {
    va_list rest;
    va_start(rest, flags);
    mode = va_arg(rest, int);
    va_end(rest);
  }
  int result = 0;
  if (FailsAt("open", std::string(path) + " " + OpenFlagsText(flags), flags, result)) {
    return result;
  }
  const int fd = host::kRealCalls.open(path, flags, mode);
  if (fd >= 0) g_script->open[fd] = path;
  return fd;
}

inline int Openat(int directory, const char* path, int flags, ...) {
  int mode = 0;
  if (flags & O_CREAT) {
    va_list rest;
    va_start(rest, flags);
    mode = va_arg(rest, int);
    va_end(rest);
  }
  int result = 0;
  if (FailsAt("openat", std::string(path) + " " + OpenFlagsText(flags), flags, result)) {
    return result;
  }
  const int fd = host::kRealCalls.openat(directory, path, flags, mode);
  if (fd >= 0) g_script->open[fd] = path;
  return fd;
}

/// The descriptor is gone after a close whatever it answers, as on Linux.
inline int Close(int fd) {
  const Fault* fault = Meet(*g_script, "close", NameOf(fd), 0);
  g_script->open.erase(fd);
  const int result = host::kRealCalls.close(fd);
  return fault ? Fail(*fault) : result;
}

inline int Fstat(int fd, struct stat* status) {
  int result = 0;
  if (FailsAt("fstat", NameOf(fd), 0, result)) return result;
  return host::kRealCalls.fstat(fd, status);
}

inline int Fstatat(int directory, const char* path, struct stat* status, int flags) {
  int result = 0;
  if (FailsAt("fstatat", path, 0, result)) return result;
  return host::kRealCalls.fstatat(directory, path, status, flags);
}

#ifdef __linux__
inline int Fstatfs(int fd, struct statfs* disk) {
  int result = 0;
  if (FailsAt("fstatfs", NameOf(fd), 0, result)) return result;
  return host::kRealCalls.fstatfs(fd, disk);
}
#endif

inline int Fstatvfs(int fd, struct statvfs* disk) {
  int result = 0;
  if (FailsAt("fstatvfs", NameOf(fd), 0, result)) return result;
  return host::kRealCalls.fstatvfs(fd, disk);
}

inline int Fcntl(int fd, int command, ...) {
  va_list rest;
  va_start(rest, command);
  std::string what = NameOf(fd) + " " + FcntlCommandText(command);
  int result = 0;
  if (IsLockCommand(command)) {
    auto* lock = va_arg(rest, struct flock*);
    va_end(rest);
    what += lock->l_type == F_WRLCK   ? " F_WRLCK"
            : lock->l_type == F_RDLCK ? " F_RDLCK"
                                      : " F_UNLCK";
    if (FailsAt("fcntl", what, command, result)) return result;
    return host::kRealCalls.fcntl(fd, command, lock);
  }
  if (command == F_GETFL || command == F_GETFD) {
    va_end(rest);
    if (FailsAt("fcntl", what, command, result)) return result;
    return host::kRealCalls.fcntl(fd, command);
  }
  const int argument = va_arg(rest, int);
  va_end(rest);
  if (FailsAt("fcntl", what, command, result)) return result;
  result = host::kRealCalls.fcntl(fd, command, argument);
  if (command == F_DUPFD_CLOEXEC && result >= 0) g_script->open[result] = NameOf(fd);
  return result;
}

inline DIR* Fdopendir(int fd) {
  if (const Fault* fault = Meet(*g_script, "fdopendir", NameOf(fd), 0)) {
    Fail(*fault);
    return nullptr;
  }
  return host::kRealCalls.fdopendir(fd);
}

inline struct dirent* Readdir(DIR* entries) {
  if (const Fault* fault = Meet(*g_script, "readdir", NameOf(dirfd(entries)), 0)) {
    Fail(*fault);
    return nullptr;
  }
  return host::kRealCalls.readdir(entries);
}

/// The listing's descriptor is gone after closedir whatever it answers.
inline int Closedir(DIR* entries) {
  const int fd = dirfd(entries);
  const Fault* fault = Meet(*g_script, "closedir", NameOf(fd), 0);
  g_script->open.erase(fd);
  const int result = host::kRealCalls.closedir(entries);
  return fault ? Fail(*fault) : result;
}

inline ssize_t Pread(int fd, void* buffer, size_t size, off_t offset) {
  const std::string what =
      NameOf(fd) + " " + std::to_string(size) + " at " + std::to_string(offset);
  const Fault* fault = Meet(*g_script, "pread", what, static_cast<long>(size));
  if (fault && fault->count < 0) return Fail(*fault);
  return host::kRealCalls.pread(fd, buffer, Moved(fault, size), offset);
}

inline ssize_t Pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  const std::string what =
      NameOf(fd) + " " + std::to_string(size) + " at " + std::to_string(offset);
  const Fault* fault = Meet(*g_script, "pwrite", what, static_cast<long>(size));
  if (fault && fault->count < 0) return Fail(*fault);
  return host::kRealCalls.pwrite(fd, buffer, Moved(fault, size), offset);
}

inline int Ftruncate(int fd, off_t length) {
  int result = 0;
  if (FailsAt("ftruncate", NameOf(fd) + " to " + std::to_string(length), 0, result)) {
    return result;
  }
  return host::kRealCalls.ftruncate(fd, length);
}

inline int Dup2(int fd, int target) {
  int result = 0;
  if (FailsAt("dup2", NameOf(fd), 0, result)) return result;
  return host::kRealCalls.dup2(fd, target);
}




inline ssize_t Readlinkat(int directory, const char* path, char* target, size_t size) {
  int result = 0;
  if (FailsAt("readlinkat", *path ? std::string(path) : NameOf(directory), 0, result)) return result;
  return host::kRealCalls.readlinkat(directory, path, target, size);
}


inline int Faccessat(int directory, const char* path, int mode, int flags) {
  int result = 0;
  if (FailsAt("faccessat", path, 0, result)) return result;
  return host::kRealCalls.faccessat(directory, path, mode, flags);
}


inline int Fchmod(int fd, mode_t mode) {
  int result = 0;
  if (FailsAt("fchmod", NameOf(fd), 0, result)) return result;
  return host::kRealCalls.fchmod(fd, mode);
}

inline int Fsync(int fd) {
  int result = 0;
  if (FailsAt("fsync", NameOf(fd), 0, result)) return result;
  return host::kRealCalls.fsync(fd);
}


inline int Renameat(int from_directory, const char* from, int to_directory, const char* to) {
  int result = 0;
  if (FailsAt("renameat", std::string(from) + " to " + to, 0, result)) return result;
  return host::kRealCalls.renameat(from_directory, from, to_directory, to);
}

inline int Unlinkat(int directory, const char* path, int flags) {
  int result = 0;
  if (FailsAt("unlinkat", path, 0, result)) return result;
  return host::kRealCalls.unlinkat(directory, path, flags);
}


inline int Chdir(const char* path) {
  int result = 0;
  if (FailsAt("chdir", path, 0, result)) return result;
  return host::kRealCalls.chdir(path);
}

inline char* Getcwd(char* buffer, size_t size) {
  if (const Fault* fault = Meet(*g_script, "getcwd", std::to_string(size), 0)) {
    Fail(*fault);
    return nullptr;
  }
  return host::kRealCalls.getcwd(buffer, size);
}

inline ssize_t Read(int fd, void* buffer, size_t size) {
  const Fault* fault = Meet(*g_script, "read", NameOf(fd), static_cast<long>(size));
  if (fault && fault->count < 0) return Fail(*fault);
  return host::kRealCalls.read(fd, buffer, Moved(fault, size));
}

/// The standard output's and error's bytes are kept in the script; any other
/// write is made.
inline ssize_t Write(int fd, const void* buffer, size_t size) {
  const Fault* fault =
      Meet(*g_script, "write", NameOf(fd) + " " + std::to_string(size), static_cast<long>(size));
  if (fault && fault->count < 0) return Fail(*fault);
  const std::size_t moved = Moved(fault, size);
  if (fd != 1 && fd != 2) return host::kRealCalls.write(fd, buffer, moved);
  (fd == 1 ? g_script->output : g_script->errors).append(static_cast<const char*>(buffer), moved);
  return static_cast<ssize_t>(moved);
}

inline int Isatty(int fd) {
  if (const Fault* fault = Meet(*g_script, "isatty", NameOf(fd), 0)) {
    Fail(*fault);
    return 0;
  }
  return host::kRealCalls.isatty(fd);
}

inline int Ioctl(int fd, unsigned long request, ...) {
  va_list rest;
  va_start(rest, request);
  void* argument = va_arg(rest, void*);
  va_end(rest);
  int result = 0;
  if (FailsAt("ioctl", NameOf(fd), static_cast<long>(request), result)) return result;
  return host::kRealCalls.ioctl(fd, request, argument);
}

inline int Tcgetattr(int fd, struct termios* mode) {
  int result = 0;
  if (FailsAt("tcgetattr", NameOf(fd), 0, result)) return result;
  return host::kRealCalls.tcgetattr(fd, mode);
}

inline int Tcsetattr(int fd, int when, const struct termios* mode) {
  int result = 0;
  if (FailsAt("tcsetattr", NameOf(fd), 0, result)) return result;
  return host::kRealCalls.tcsetattr(fd, when, mode);
}

inline int Tcflush(int fd, int queue) {
  int result = 0;
  if (FailsAt("tcflush", NameOf(fd), 0, result)) return result;
  return host::kRealCalls.tcflush(fd, queue);
}

inline pid_t Tcgetpgrp(int fd) {
  int result = 0;
  if (FailsAt("tcgetpgrp", NameOf(fd), 0, result)) return result;
  return host::kRealCalls.tcgetpgrp(fd);
}

inline int Sigaction(int signal_number, const struct sigaction* action,
                     struct sigaction* before) {
  int result = 0;
  if (FailsAt("sigaction", "signal " + std::to_string(signal_number), signal_number, result)) {
    return result;
  }
  return host::kRealCalls.sigaction(signal_number, action, before);
}

/// The pause passes at once: a wait for a lock takes no time in a test.
inline int Nanosleep(const struct timespec* pause, struct timespec*) {
  int result = 0;
  if (FailsAt("nanosleep", std::to_string(pause->tv_nsec / 1000000) + " ms", 0, result)) {
    return result;
  }
  return 0;
}

/// The clock stands at kFrozenClock.
inline int ClockGettime(clockid_t clock, struct timespec* now) {
  int result = 0;
  if (FailsAt("clock_gettime", "clock " + std::to_string(clock), 0, result)) return result;
  *now = kFrozenClock;
  return 0;
}

inline struct tm* LocaltimeR(const time_t* seconds, struct tm* local) {
  if (const Fault* fault = Meet(*g_script, "localtime_r", std::to_string(*seconds), 0)) {
    Fail(*fault);
    return nullptr;
  }
  return host::kRealCalls.localtime_r(seconds, local);
}

inline struct passwd* Getpwuid(uid_t uid) {
  if (const Fault* fault = Meet(*g_script, "getpwuid", std::to_string(uid), 0)) {
    Fail(*fault);
    return nullptr;
  }
  return host::kRealCalls.getpwuid(uid);
}

inline int Getgrouplist(const char* user, gid_t group, gid_t* groups, int* count) {
  int result = 0;
  if (FailsAt("getgrouplist", user, 0, result)) return result;
  return host::kRealCalls.getgrouplist(user, group, groups, count);
}

inline int Setgroups(size_t count, const gid_t* groups) {
  int result = 0;
  if (FailsAt("setgroups", std::to_string(count), 0, result)) return result;
  return host::kRealCalls.setgroups(count, groups);
}

inline int Setresgid(gid_t real, gid_t effective, gid_t saved) {
  int result = 0;
  if (FailsAt("setresgid", std::to_string(effective), 0, result)) return result;
  return host::kRealCalls.setresgid(real, effective, saved);
}

inline int Setresuid(uid_t real, uid_t effective, uid_t saved) {
  int result = 0;
  if (FailsAt("setresuid", std::to_string(effective), 0, result)) return result;
  return host::kRealCalls.setresuid(real, effective, saved);
}

inline int Setuid(uid_t uid) {
  int result = 0;
  if (FailsAt("setuid", std::to_string(uid), 0, result)) return result;
  return host::kRealCalls.setuid(uid);
}

}  // namespace posix

/// The scripted table, in place of the host's for as long as the object
/// lives; the real calls are back when it goes.
struct ScriptedCalls {
  Script script;

  ScriptedCalls() {
    g_script = &script;
    host::sys = host::SystemCalls{
        .open = &posix::Open,
        .openat = &posix::Openat,
        .close = &posix::Close,
        .fstat = &posix::Fstat,
        .fstatat = &posix::Fstatat,
#ifdef __linux__
        .fstatfs = &posix::Fstatfs,
#endif
        .fstatvfs = &posix::Fstatvfs,
        .fcntl = &posix::Fcntl,
        .fdopendir = &posix::Fdopendir,
        .readdir = &posix::Readdir,
        .closedir = &posix::Closedir,
        .pread = &posix::Pread,
        .pwrite = &posix::Pwrite,
        .ftruncate = &posix::Ftruncate,
        .dup2 = &posix::Dup2,
        .readlinkat = &posix::Readlinkat,
        .faccessat = &posix::Faccessat,
        .fchmod = &posix::Fchmod,
        .fsync = &posix::Fsync,
        .renameat = &posix::Renameat,
        .unlinkat = &posix::Unlinkat,
        .chdir = &posix::Chdir,
        .getcwd = &posix::Getcwd,
        .read = &posix::Read,
        .write = &posix::Write,
        .isatty = &posix::Isatty,
        .ioctl = &posix::Ioctl,
        .tcgetattr = &posix::Tcgetattr,
        .tcsetattr = &posix::Tcsetattr,
        .tcflush = &posix::Tcflush,
        .tcgetpgrp = &posix::Tcgetpgrp,
        .sigaction = &posix::Sigaction,
        .nanosleep = &posix::Nanosleep,
        .clock_gettime = &posix::ClockGettime,
        .localtime_r = &posix::LocaltimeR,
        .getpwuid = &posix::Getpwuid,
        .getgrouplist = &posix::Getgrouplist,
        .setgroups = &posix::Setgroups,
        .setresgid = &posix::Setresgid,
        .setresuid = &posix::Setresuid,
        .setuid = &posix::Setuid,
    };
  }
  ~ScriptedCalls() {
    host::sys = host::kRealCalls;
    g_script = nullptr;
  }
  ScriptedCalls(const ScriptedCalls&) = delete;
  ScriptedCalls& operator=(const ScriptedCalls&) = delete;
};

}  // namespace scripted

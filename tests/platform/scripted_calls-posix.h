#pragma once
// The POSIX table of system calls as the tests script it: each entry notes
// its call, gives the fault the script has for it, and otherwise makes the
// real call; the standard output is kept, not written, and the clock stands
// still.  The identity entries answer from and change an identity of the
// table's own (Identities), never the test process's.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/prctl.h>
#endif
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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

/// The host's own calls, kept when the scripted table is put in place: the
/// entries make the real calls through it, and it goes back when the table
/// goes.
inline host::SystemCalls g_real{};

/// The time the clock of the table gives: 2026-03-07 12:00:00.25 UTC.
inline constexpr timespec kFrozenClock{1772884800, 250000000};

/// The name a descriptor was opened under, for a call's words.
inline std::string NameOf(int fd) {
  if (g_script->stand_ins.count(fd) != 0) return g_script->open[fd];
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
  if (flags & O_APPEND) text += "|O_APPEND";
  return text;
}

inline std::string FcntlCommandText(int command) {
  switch (command) {
    case F_GETFL: return "F_GETFL";
    case F_SETFL: return "F_SETFL";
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

/// The descriptor really opened behind a stand-in number, or `fd` itself.
inline int RealFd(int fd) {
  const auto found = g_script->stand_ins.find(fd);
  return found != g_script->stand_ins.end() ? static_cast<int>(found->second) : fd;
}

/// The number an open that made `fd` of `path` answers with: a standard
/// stream's, when the script lands this open there, or `fd`.
inline int Landed(int fd, const char* path, const std::string& what) {
  Script& script = *g_script;
  for (auto landing = script.lands_on.begin(); landing != script.lands_on.end(); ++landing) {
    const std::intptr_t number = landing->second;
    if (what.find(landing->first) == std::string::npos || script.stand_ins.count(number) != 0) {
      continue;
    }
    script.open.erase(fd);
    script.stand_ins[number] = fd;
    script.open[number] = path;
    script.lands_on.erase(landing);
    return static_cast<int>(number);
  }
  return fd;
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

/// The identity the scripted table gives the process in place of its own:
/// the table's identity entries read and change this and never the
/// process's, so that a test can run as the superuser and take another
/// user's identity, or fail to, whoever runs it.
struct Identity {
  uid_t real_uid = 0;
  uid_t effective_uid = 0;
  uid_t saved_uid = 0;
  gid_t real_gid = 0;
  gid_t effective_gid = 0;
  gid_t saved_gid = 0;
  std::vector<gid_t> groups;  ///< the supplementary groups, in order as the kernel keeps them
  std::uint64_t effective_caps = 0;  ///< the capability sets, bit n for capability n
  std::uint64_t permitted_caps = 0;
  std::uint64_t inheritable_caps = 0;
  std::uint64_t ambient_caps = 0;
};

/// Every capability the kernel headers know of.
inline constexpr std::uint64_t kAllCapabilities = (std::uint64_t{1} << (CAP_LAST_CAP + 1)) - 1;

/// The superuser as cron starts it: every id 0, no supplementary group but
/// its own, every capability but the inheritable ones.
inline Identity Superuser() {
  Identity root;
  root.groups = {0};
  root.effective_caps = root.permitted_caps = kAllCapabilities;
  return root;
}

/// A user of the scripted user database.
struct User {
  std::string name;
  gid_t group = 0;            ///< its own group
  std::vector<gid_t> groups;  ///< the groups it is a member of besides
};

/// What the table's identity entries answer from: the process's identity,
/// and, with `scripted_users`, a user database of the test's own in place of
/// the host's.
struct Identities {
  Identity process;
  bool scripted_users = false;
  std::map<uid_t, User> users;
  /// Called on the identity after each change the table makes to it: a
  /// test's way to have the host leave it other than asked.
  std::function<void(Identity&)> after_change;
  passwd entry{};  ///< the last answer of getpwuid from `users`
};

/// The identities of the table in place.
inline Identities* g_identity = nullptr;

/// True when the process holds the capability in its effective set.
inline bool Capable(const Identity& process, int capability) {
  return ((process.effective_caps >> capability) & 1) != 0;
}

/// The capabilities a change of user ids leaves, by the kernel's rules (no
/// PR_SET_KEEPCAPS): all of them go when the last id of 0 goes, the
/// effective ones when the effective id leaves 0, and they come back from
/// the permitted ones when it returns to 0.
inline void CapabilitiesAfterUidChange(const Identity& before, Identity& after) {
  const bool was_root = before.real_uid == 0 || before.effective_uid == 0 || before.saved_uid == 0;
  const bool is_root = after.real_uid == 0 || after.effective_uid == 0 || after.saved_uid == 0;
  if (was_root && !is_root) after.permitted_caps = after.effective_caps = after.ambient_caps = 0;
  if (before.effective_uid == 0 && after.effective_uid != 0) after.effective_caps = 0;
  if (before.effective_uid != 0 && after.effective_uid == 0) {
    after.effective_caps = after.permitted_caps;
  }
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
  // Nor a controlling terminal.
  if (std::string(path) == "/dev/tty") {
    errno = ENXIO;
    return -1;
  }
  const int fd = g_real.open(path, flags, mode);
  if (fd < 0) return fd;
  g_script->open[fd] = path;
  return Landed(fd, path, std::string(path) + " " + OpenFlagsText(flags));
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
  const int fd = g_real.openat(RealFd(directory), path, flags, mode);
  if (fd < 0) return fd;
  g_script->open[fd] = path;
  return Landed(fd, path, std::string(path) + " " + OpenFlagsText(flags));
}

/// The descriptor is gone after a close whatever it answers, as on Linux.
inline int Close(int fd) {
  const Fault* fault = Meet(*g_script, "close", NameOf(fd), 0);
  const int real = RealFd(fd);
  g_script->open.erase(fd);
  g_script->stand_ins.erase(fd);
  const int result = g_real.close(real);
  return fault ? Fail(*fault) : result;
}

inline int Fstat(int fd, struct stat* status) {
  int result = 0;
  if (FailsAt("fstat", NameOf(fd), 0, result)) return result;
  return g_real.fstat(fd, status);
}

inline int Fstatat(int directory, const char* path, struct stat* status, int flags) {
  int result = 0;
  if (FailsAt("fstatat", path, 0, result)) return result;
  return g_real.fstatat(directory, path, status, flags);
}

#ifdef __linux__
inline int Fstatfs(int fd, struct statfs* disk) {
  int result = 0;
  if (FailsAt("fstatfs", NameOf(fd), 0, result)) return result;
  return g_real.fstatfs(fd, disk);
}

/// The flags and the fields asked of statx, in words.
inline std::string StatxText(int flags, unsigned mask) {
  std::string text;
  if (flags & AT_EMPTY_PATH) text += " AT_EMPTY_PATH";
  if (flags & AT_STATX_FORCE_SYNC) text += " AT_STATX_FORCE_SYNC";
  if (flags & AT_SYMLINK_NOFOLLOW) text += " AT_SYMLINK_NOFOLLOW";
  if (mask & STATX_SIZE) text += " STATX_SIZE";
  if (mask & STATX_MNT_ID) text += " STATX_MNT_ID";
  return text;
}

/// The words are the file's name (the path's, or the descriptor's for an
/// empty path) and what is asked; the detail is the flags.
inline int Statx(int directory, const char* path, int flags, unsigned mask,
                 struct statx* status) {
  int result = 0;
  if (FailsAt("statx", (*path ? std::string(path) : NameOf(directory)) + StatxText(flags, mask),
              flags, result)) {
    return result;
  }
  return g_real.statx(directory, path, flags, mask, status);
}
#endif

inline int Fstatvfs(int fd, struct statvfs* disk) {
  int result = 0;
  if (FailsAt("fstatvfs", NameOf(fd), 0, result)) return result;
  return g_real.fstatvfs(fd, disk);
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
    return g_real.fcntl(fd, command, lock);
  }
  if (command == F_GETFL || command == F_GETFD) {
    va_end(rest);
    if (FailsAt("fcntl", what, command, result)) return result;
    return g_real.fcntl(fd, command);
  }
  const int argument = va_arg(rest, int);
  va_end(rest);
  if (FailsAt("fcntl", what, command, result)) return result;
  result = g_real.fcntl(RealFd(fd), command, argument);
  if (command == F_DUPFD_CLOEXEC && result >= 0) g_script->open[result] = NameOf(fd);
  return result;
}

inline DIR* Fdopendir(int fd) {
  if (const Fault* fault = Meet(*g_script, "fdopendir", NameOf(fd), 0)) {
    Fail(*fault);
    return nullptr;
  }
  return g_real.fdopendir(fd);
}

inline struct dirent* Readdir(DIR* entries) {
  if (const Fault* fault = Meet(*g_script, "readdir", NameOf(dirfd(entries)), 0)) {
    Fail(*fault);
    return nullptr;
  }
  return g_real.readdir(entries);
}

/// The listing's descriptor is gone after closedir whatever it answers.
inline int Closedir(DIR* entries) {
  const int fd = dirfd(entries);
  const Fault* fault = Meet(*g_script, "closedir", NameOf(fd), 0);
  g_script->open.erase(fd);
  const int result = g_real.closedir(entries);
  return fault ? Fail(*fault) : result;
}

inline ssize_t Pread(int fd, void* buffer, size_t size, off_t offset) {
  const std::string what =
      NameOf(fd) + " " + std::to_string(size) + " at " + std::to_string(offset);
  const Fault* fault = Meet(*g_script, "pread", what, static_cast<long>(size));
  if (fault && fault->count < 0) return Fail(*fault);
  return g_real.pread(fd, buffer, Moved(fault, size), offset);
}

inline ssize_t Pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  const std::string what =
      NameOf(fd) + " " + std::to_string(size) + " at " + std::to_string(offset);
  const Fault* fault = Meet(*g_script, "pwrite", what, static_cast<long>(size));
  if (fault && fault->count < 0) return Fail(*fault);
  return g_real.pwrite(fd, buffer, Moved(fault, size), offset);
}

inline int Ftruncate(int fd, off_t length) {
  int result = 0;
  if (FailsAt("ftruncate", NameOf(fd) + " to " + std::to_string(length), 0, result)) {
    return result;
  }
  return g_real.ftruncate(fd, length);
}

/// A standard stream filled by the program stays the test's own: the dup2
/// onto it is noted, not made.
inline int Dup2(int fd, int target) {
  int result = 0;
  if (FailsAt("dup2", NameOf(fd), 0, result)) return result;
  if (target <= 2) return target;
  return g_real.dup2(fd, target);
}




inline ssize_t Readlinkat(int directory, const char* path, char* target, size_t size) {
  int result = 0;
  if (FailsAt("readlinkat", *path ? std::string(path) : NameOf(directory), 0, result)) return result;
  return g_real.readlinkat(directory, path, target, size);
}


inline int Faccessat(int directory, const char* path, int mode, int flags) {
  int result = 0;
  if (FailsAt("faccessat", path, 0, result)) return result;
  return g_real.faccessat(directory, path, mode, flags);
}


inline int Fchmod(int fd, mode_t mode) {
  int result = 0;
  if (FailsAt("fchmod", NameOf(fd), 0, result)) return result;
  return g_real.fchmod(fd, mode);
}

inline int Fchown(int fd, uid_t owner, gid_t group) {
  int result = 0;
  if (FailsAt("fchown", NameOf(fd) + " group " + std::to_string(group), 0, result)) {
    return result;
  }
  return g_real.fchown(fd, owner, group);
}

inline int Fsync(int fd) {
  int result = 0;
  if (FailsAt("fsync", NameOf(fd), 0, result)) return result;
  return g_real.fsync(fd);
}


inline int Renameat(int from_directory, const char* from, int to_directory, const char* to) {
  int result = 0;
  if (FailsAt("renameat", std::string(from) + " to " + to, 0, result)) return result;
  return g_real.renameat(from_directory, from, to_directory, to);
}

inline int Unlinkat(int directory, const char* path, int flags) {
  int result = 0;
  if (FailsAt("unlinkat", path, 0, result)) return result;
  return g_real.unlinkat(directory, path, flags);
}


inline int Chdir(const char* path) {
  int result = 0;
  if (FailsAt("chdir", path, 0, result)) return result;
  return g_real.chdir(path);
}

inline char* Getcwd(char* buffer, size_t size) {
  if (const Fault* fault = Meet(*g_script, "getcwd", std::to_string(size), 0)) {
    Fail(*fault);
    return nullptr;
  }
  return g_real.getcwd(buffer, size);
}

inline ssize_t Read(int fd, void* buffer, size_t size) {
  const Fault* fault = Meet(*g_script, "read", NameOf(fd), static_cast<long>(size));
  if (fault && fault->count < 0) return Fail(*fault);
  return g_real.read(fd, buffer, Moved(fault, size));
}

/// The standard output's and error's bytes are kept in the script; any other
/// write is made.
inline ssize_t Write(int fd, const void* buffer, size_t size) {
  const Fault* fault =
      Meet(*g_script, "write", NameOf(fd) + " " + std::to_string(size), static_cast<long>(size));
  if (fault && fault->count < 0) return Fail(*fault);
  const std::size_t moved = Moved(fault, size);
  if (fd != 1 && fd != 2) return g_real.write(fd, buffer, moved);
  (fd == 1 ? g_script->output : g_script->errors).append(static_cast<const char*>(buffer), moved);
  return static_cast<ssize_t>(moved);
}

/// The table's world has no terminal: its standard streams are its own.
inline int Isatty(int fd) {
  if (const Fault* fault = Meet(*g_script, "isatty", NameOf(fd), 0)) {
    Fail(*fault);
    return 0;
  }
  errno = ENOTTY;
  return 0;
}

inline int Ioctl(int fd, unsigned long request, ...) {
  va_list rest;
  va_start(rest, request);
  void* argument = va_arg(rest, void*);
  va_end(rest);
  int result = 0;
  if (FailsAt("ioctl", NameOf(fd), static_cast<long>(request), result)) return result;
  return g_real.ioctl(fd, request, argument);
}

inline int Tcgetattr(int fd, struct termios* mode) {
  int result = 0;
  if (FailsAt("tcgetattr", NameOf(fd), 0, result)) return result;
  return g_real.tcgetattr(fd, mode);
}

inline int Tcsetattr(int fd, int when, const struct termios* mode) {
  int result = 0;
  if (FailsAt("tcsetattr", NameOf(fd), 0, result)) return result;
  return g_real.tcsetattr(fd, when, mode);
}

inline int Tcflush(int fd, int queue) {
  int result = 0;
  if (FailsAt("tcflush", NameOf(fd), 0, result)) return result;
  return g_real.tcflush(fd, queue);
}

inline int Poll(struct pollfd* descriptors, nfds_t count, int timeout) {
  int result = 0;
  if (FailsAt("poll", std::to_string(count) + " descriptors", 0, result)) return result;
  return g_real.poll(descriptors, count, timeout);
}

inline pid_t Tcgetpgrp(int fd) {
  int result = 0;
  if (FailsAt("tcgetpgrp", NameOf(fd), 0, result)) return result;
  return g_real.tcgetpgrp(fd);
}

inline int Sigaction(int signal_number, const struct sigaction* action,
                     struct sigaction* before) {
  int result = 0;
  if (FailsAt("sigaction", "signal " + std::to_string(signal_number), signal_number, result)) {
    return result;
  }
  return g_real.sigaction(signal_number, action, before);
}

/// The pause passes at once: a wait for a lock takes no time in a test.
inline int Nanosleep(const struct timespec* pause, struct timespec*) {
  int result = 0;
  const long long ms = static_cast<long long>(pause->tv_sec) * 1000 + pause->tv_nsec / 1000000;
  if (FailsAt("nanosleep", std::to_string(ms) + " ms", 0, result)) {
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
  return g_real.localtime_r(seconds, local);
}

inline uid_t Geteuid() {
  Meet(*g_script, "geteuid", "", 0);
  return g_identity->process.effective_uid;
}

inline uid_t Getuid() {
  Meet(*g_script, "getuid", "", 0);
  return g_identity->process.real_uid;
}

inline gid_t Getegid() {
  Meet(*g_script, "getegid", "", 0);
  return g_identity->process.effective_gid;
}

inline int Getresuid(uid_t* real, uid_t* effective, uid_t* saved) {
  int result = 0;
  if (FailsAt("getresuid", "", 0, result)) return result;
  const Identity& process = g_identity->process;
  *real = process.real_uid;
  *effective = process.effective_uid;
  *saved = process.saved_uid;
  return 0;
}

inline int Getresgid(gid_t* real, gid_t* effective, gid_t* saved) {
  int result = 0;
  if (FailsAt("getresgid", "", 0, result)) return result;
  const Identity& process = g_identity->process;
  *real = process.real_gid;
  *effective = process.effective_gid;
  *saved = process.saved_gid;
  return 0;
}

inline int Getgroups(int size, gid_t* groups) {
  int result = 0;
  if (FailsAt("getgroups", std::to_string(size), 0, result)) return result;
  const std::vector<gid_t>& held = g_identity->process.groups;
  const int count = static_cast<int>(held.size());
  if (size == 0) return count;
  if (size < count) {
    errno = EINVAL;
    return -1;
  }
  std::copy(held.begin(), held.end(), groups);
  return count;
}

#ifdef __linux__
inline int Capget(cap_user_header_t header, cap_user_data_t data) {
  int result = 0;
  if (FailsAt("capget", "", 0, result)) return result;
  if (header->version != _LINUX_CAPABILITY_VERSION_3) {
    header->version = _LINUX_CAPABILITY_VERSION_3;
    errno = EINVAL;
    return -1;
  }
  const Identity& process = g_identity->process;
  for (int word = 0; word < 2; ++word) {
    const int shift = 32 * word;
    data[word].effective = static_cast<std::uint32_t>(process.effective_caps >> shift);
    data[word].permitted = static_cast<std::uint32_t>(process.permitted_caps >> shift);
    data[word].inheritable = static_cast<std::uint32_t>(process.inheritable_caps >> shift);
  }
  return 0;
}

/// As the kernel allows it: no set grows beyond what the process permits
/// itself (the inheritable one may without CAP_SETPCAP only within the
/// permitted and inheritable sets it had), and the ambient set keeps only
/// what stays both permitted and inheritable.
inline int Capset(cap_user_header_t header, const cap_user_data_t data) {
  int result = 0;
  if (FailsAt("capset", "", 0, result)) return result;
  if (header->version != _LINUX_CAPABILITY_VERSION_3) {
    errno = EINVAL;
    return -1;
  }
  Identity& process = g_identity->process;
  std::uint64_t effective = 0;
  std::uint64_t permitted = 0;
  std::uint64_t inheritable = 0;
  for (int word = 0; word < 2; ++word) {
    const int shift = 32 * word;
    effective |= std::uint64_t{data[word].effective} << shift;
    permitted |= std::uint64_t{data[word].permitted} << shift;
    inheritable |= std::uint64_t{data[word].inheritable} << shift;
  }
  const bool grows = (permitted & ~process.permitted_caps) != 0 || (effective & ~permitted) != 0 ||
                     (!Capable(process, CAP_SETPCAP) &&
                      (inheritable & ~(process.inheritable_caps | process.permitted_caps)) != 0);
  if (grows) {
    errno = EPERM;
    return -1;
  }
  process.effective_caps = effective;
  process.permitted_caps = permitted;
  process.inheritable_caps = inheritable;
  process.ambient_caps &= permitted & inheritable;
  if (g_identity->after_change) g_identity->after_change(process);
  return 0;
}

/// Only the ambient set's clearing is known to the table; any other option
/// is refused as an old kernel refuses what it lacks.
inline int Prctl(int option, ...) {
  va_list rest;
  va_start(rest, option);
  const unsigned long argument = va_arg(rest, unsigned long);
  va_end(rest);
  const bool clear_ambient = option == PR_CAP_AMBIENT && argument == PR_CAP_AMBIENT_CLEAR_ALL;
  int result = 0;
  if (FailsAt("prctl", clear_ambient ? "PR_CAP_AMBIENT_CLEAR_ALL" : std::to_string(option),
              option, result)) {
    return result;
  }
  if (!clear_ambient) {
    errno = EINVAL;
    return -1;
  }
  g_identity->process.ambient_caps = 0;
  return 0;
}
#endif

/// From the scripted user database when the test has one, otherwise from
/// the host's (which only reads).
inline struct passwd* Getpwuid(uid_t uid) {
  if (const Fault* fault = Meet(*g_script, "getpwuid", std::to_string(uid), 0)) {
    Fail(*fault);
    return nullptr;
  }
  Identities& identities = *g_identity;
  if (!identities.scripted_users) return g_real.getpwuid(uid);
  const auto found = identities.users.find(uid);
  if (found == identities.users.end()) return nullptr;
  identities.entry = passwd{};
  identities.entry.pw_name = found->second.name.data();
  identities.entry.pw_uid = uid;
  identities.entry.pw_gid = found->second.group;
  return &identities.entry;
}

/// As the C library answers: -1 with the count it needs when `count` is too
/// small.
inline int Getgrouplist(const char* user, gid_t group, gid_t* groups, int* count) {
  int result = 0;
  if (FailsAt("getgrouplist", user, 0, result)) return result;
  const Identities& identities = *g_identity;
  if (!identities.scripted_users) return g_real.getgrouplist(user, group, groups, count);
  std::vector<gid_t> all{group};
  for (const auto& [uid, known] : identities.users) {
    if (known.name != user) continue;
    for (const gid_t other : known.groups) {
      if (std::find(all.begin(), all.end(), other) == all.end()) all.push_back(other);
    }
  }
  const int needed = static_cast<int>(all.size());
  if (*count < needed) {
    *count = needed;
    return -1;
  }
  std::copy(all.begin(), all.end(), groups);
  *count = needed;
  return needed;
}

/// The ids a call gives, in words: "real effective saved".
inline std::string IdsText(unsigned long real, unsigned long effective, unsigned long saved) {
  return std::to_string(real) + " " + std::to_string(effective) + " " + std::to_string(saved);
}

/// True when an id the call asks for (-1 for none) is one the process holds,
/// which is all a process without the capability may ask for.
inline bool Held(unsigned id, unsigned real, unsigned effective, unsigned saved) {
  return id == static_cast<unsigned>(-1) || id == real || id == effective || id == saved;
}

inline int Setgroups(size_t count, const gid_t* groups) {
  std::string what = std::to_string(count) + ":";
  for (size_t k = 0; k < count; ++k) what += " " + std::to_string(groups[k]);
  int result = 0;
  if (FailsAt("setgroups", what, 0, result)) return result;
  Identity& process = g_identity->process;
  if (!Capable(process, CAP_SETGID)) {
    errno = EPERM;
    return -1;
  }
  process.groups.assign(groups, groups + count);
  std::sort(process.groups.begin(), process.groups.end());
  if (g_identity->after_change) g_identity->after_change(process);
  return 0;
}

inline int Setresgid(gid_t real, gid_t effective, gid_t saved) {
  int result = 0;
  if (FailsAt("setresgid", IdsText(real, effective, saved), 0, result)) return result;
  Identity& process = g_identity->process;
  if (!Capable(process, CAP_SETGID)) {
    for (const gid_t id : {real, effective, saved}) {
      if (!Held(id, process.real_gid, process.effective_gid, process.saved_gid)) {
        errno = EPERM;
        return -1;
      }
    }
  }
  if (real != static_cast<gid_t>(-1)) process.real_gid = real;
  if (effective != static_cast<gid_t>(-1)) process.effective_gid = effective;
  if (saved != static_cast<gid_t>(-1)) process.saved_gid = saved;
  if (g_identity->after_change) g_identity->after_change(process);
  return 0;
}

inline int Setresuid(uid_t real, uid_t effective, uid_t saved) {
  int result = 0;
  if (FailsAt("setresuid", IdsText(real, effective, saved), 0, result)) return result;
  Identity& process = g_identity->process;
  if (!Capable(process, CAP_SETUID)) {
    for (const uid_t id : {real, effective, saved}) {
      if (!Held(id, process.real_uid, process.effective_uid, process.saved_uid)) {
        errno = EPERM;
        return -1;
      }
    }
  }
  const Identity before = process;
  if (real != static_cast<uid_t>(-1)) process.real_uid = real;
  if (effective != static_cast<uid_t>(-1)) process.effective_uid = effective;
  if (saved != static_cast<uid_t>(-1)) process.saved_uid = saved;
  CapabilitiesAfterUidChange(before, process);
  if (g_identity->after_change) g_identity->after_change(process);
  return 0;
}

/// With CAP_SETUID all three ids; otherwise the effective one, to the real
/// or the saved id.
inline int Setuid(uid_t uid) {
  int result = 0;
  if (FailsAt("setuid", std::to_string(uid), 0, result)) return result;
  Identity& process = g_identity->process;
  const Identity before = process;
  if (Capable(process, CAP_SETUID)) {
    process.real_uid = process.effective_uid = process.saved_uid = uid;
  } else if (uid == process.real_uid || uid == process.saved_uid) {
    process.effective_uid = uid;
  } else {
    errno = EPERM;
    return -1;
  }
  CapabilitiesAfterUidChange(before, process);
  if (g_identity->after_change) g_identity->after_change(process);
  return 0;
}

}  // namespace posix

/// The scripted table, in place of the host's for as long as the object
/// lives; the real calls are back when it goes.
struct ScriptedCalls {
  Script script;
  /// The process's identity starts as the test process's own ids, read once
  /// here (the superuser's with every capability, or none); nothing the
  /// table is asked changes the process's.
  Identities identity;

  ScriptedCalls() {
    // One table at a time: a second would keep the first's entries as the
    // real calls.
    if (g_script != nullptr) std::abort();
    g_script = &script;
    g_real = host::sys;
    g_identity = &identity;
    Identity& own = identity.process;
    g_real.getresuid(&own.real_uid, &own.effective_uid, &own.saved_uid);
    g_real.getresgid(&own.real_gid, &own.effective_gid, &own.saved_gid);
    own.groups.assign(static_cast<std::size_t>(std::max(g_real.getgroups(0, nullptr), 0)), 0);
    own.groups.resize(static_cast<std::size_t>(std::max(
        g_real.getgroups(static_cast<int>(own.groups.size()), own.groups.data()), 0)));
    std::sort(own.groups.begin(), own.groups.end());
    if (own.effective_uid == 0) own.effective_caps = own.permitted_caps = kAllCapabilities;
    host::sys = host::SystemCalls{
        .open = &posix::Open,
        .openat = &posix::Openat,
        .close = &posix::Close,
        .fstat = &posix::Fstat,
        .fstatat = &posix::Fstatat,
#ifdef __linux__
        .fstatfs = &posix::Fstatfs,
        .statx = &posix::Statx,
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
        .fchown = &posix::Fchown,
        .fsync = &posix::Fsync,
        .renameat = &posix::Renameat,
        .unlinkat = &posix::Unlinkat,
        .chdir = &posix::Chdir,
        .getcwd = &posix::Getcwd,
        .poll = &posix::Poll,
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
        .geteuid = &posix::Geteuid,
        .getuid = &posix::Getuid,
        .getegid = &posix::Getegid,
        .getresuid = &posix::Getresuid,
        .getresgid = &posix::Getresgid,
        .getgroups = &posix::Getgroups,
#ifdef __linux__
        .capget = &posix::Capget,
        .capset = &posix::Capset,
        .prctl = &posix::Prctl,
#endif
        .getpwuid = &posix::Getpwuid,
        .getgrouplist = &posix::Getgrouplist,
        .setgroups = &posix::Setgroups,
        .setresgid = &posix::Setresgid,
        .setresuid = &posix::Setresuid,
        .setuid = &posix::Setuid,
    };
  }
  ~ScriptedCalls() {
    host::sys = g_real;
    g_identity = nullptr;
    g_script = nullptr;
  }
  ScriptedCalls(const ScriptedCalls&) = delete;
  ScriptedCalls& operator=(const ScriptedCalls&) = delete;
};

}  // namespace scripted

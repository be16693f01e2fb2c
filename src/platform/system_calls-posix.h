#pragma once
// POSIX only: the system calls of the host files, reached through one table.
#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/vfs.h>
#endif
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>

namespace host {

/// The system calls that the POSIX host files make and that can fail, one
/// entry each, named after the call and of its own type.  Every call of the
/// host files goes through `sys`, which holds the real calls; only a test
/// replaces entries, to count the calls or make one fail, and puts the real
/// ones it kept back afterwards.  A call that cannot fail as it is made here
/// (getpgrp, umask, dirfd of a listing it opened, the signal handlers' own
/// signal and raise) is made directly.
struct SystemCalls {
  // Files and directories.
  int (*open)(const char* path, int flags, ...);
  int (*openat)(int directory, const char* path, int flags, ...);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* status);
  int (*fstatat)(int directory, const char* path, struct stat* status, int flags);
#ifdef __linux__
  int (*fstatfs)(int fd, struct statfs* disk);
  // The kernel's statx itself, never the C library's, which where the
  // kernel has none answers from fstatat and drops AT_STATX_FORCE_SYNC.
  int (*statx)(int directory, const char* path, int flags, unsigned mask,
               struct statx* status);
#endif
  int (*fstatvfs)(int fd, struct statvfs* disk);
  int (*fcntl)(int fd, int command, ...);
  DIR* (*fdopendir)(int fd);
  struct dirent* (*readdir)(DIR* entries);
  int (*closedir)(DIR* entries);
  ssize_t (*pread)(int fd, void* buffer, size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* buffer, size_t size, off_t offset);
  int (*ftruncate)(int fd, off_t length);
  int (*dup2)(int fd, int target);
  // Files by name, and the new files of oskiver-db.
  ssize_t (*readlinkat)(int directory, const char* path, char* target, size_t size);
  int (*faccessat)(int directory, const char* path, int mode, int flags);
  int (*fchmod)(int fd, mode_t mode);
  int (*fchown)(int fd, uid_t owner, gid_t group);
  int (*fsync)(int fd);
  int (*renameat)(int from_directory, const char* from, int to_directory, const char* to);
  int (*unlinkat)(int directory, const char* path, int flags);
  int (*chdir)(const char* path);
  char* (*getcwd)(char* buffer, size_t size);
  // The standard streams and the terminal.
  int (*poll)(struct pollfd* descriptors, nfds_t count, int timeout);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* buffer, size_t size);
  int (*isatty)(int fd);
  int (*ioctl)(int fd, unsigned long request, ...);
  int (*tcgetattr)(int fd, struct termios* mode);
  int (*tcsetattr)(int fd, int when, const struct termios* mode);
  int (*tcflush)(int fd, int queue);
  pid_t (*tcgetpgrp)(int fd);
  // Signals and time.
  int (*sigaction)(int signal_number, const struct sigaction* action,
                   struct sigaction* before);
  int (*nanosleep)(const struct timespec* pause, struct timespec* left);
  int (*clock_gettime)(clockid_t clock, struct timespec* now);
  struct tm* (*localtime_r)(const time_t* seconds, struct tm* local);
  // The process's identity.  The answers that cannot fail (geteuid, getuid,
  // getegid) are here too, so that a test can give the process any identity
  // without changing its own; capget and capset are the kernel's calls
  // themselves (the C library declares neither).
  uid_t (*geteuid)();
  uid_t (*getuid)();
  gid_t (*getegid)();
  int (*getresuid)(uid_t* real, uid_t* effective, uid_t* saved);
  int (*getresgid)(gid_t* real, gid_t* effective, gid_t* saved);
  int (*getgroups)(int size, gid_t* groups);
#ifdef __linux__
  int (*capget)(cap_user_header_t header, cap_user_data_t data);
  int (*capset)(cap_user_header_t header, const cap_user_data_t data);
  int (*prctl)(int option, ...);
#endif
  struct passwd* (*getpwuid)(uid_t uid);
  int (*getgrouplist)(const char* user, gid_t group, gid_t* groups, int* count);
  int (*setgroups)(size_t count, const gid_t* groups);
  int (*setresgid)(gid_t real, gid_t effective, gid_t saved);
  int (*setresuid)(uid_t real, uid_t effective, uid_t saved);
  int (*setuid)(uid_t uid);
};

/// The table every host file calls through, the one table of the program:
/// it holds the host's own calls, but while a test has its own in place.
extern SystemCalls sys;

}  // namespace host

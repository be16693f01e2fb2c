#include "platform/system_calls-posix.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace host {

#ifdef __linux__
namespace {

/// The kernel's capget, which the C library has no declaration of.
int Capget(cap_user_header_t header, cap_user_data_t data) {
  return static_cast<int>(::syscall(SYS_capget, header, data));
}

/// The kernel's capset, which the C library has no declaration of either.
int Capset(cap_user_header_t header, const cap_user_data_t data) {
  return static_cast<int>(::syscall(SYS_capset, header, data));
}

/// The kernel's poll itself (as ppoll, which every Linux has), never the C
/// library's: a library preloaded in front of the C library, as a clock
/// library is to scale the time-outs of waits, would make a question about
/// the process's own descriptors a call of its own.
int Poll(struct pollfd* descriptors, nfds_t count, int timeout) {
#ifdef SYS_ppoll_time64
  // A 32-bit host: the call that takes 64-bit times, whatever size the C
  // library gives time_t.
  struct {
    long long seconds;
    long long nanoseconds;
  } wait{timeout / 1000, (timeout % 1000) * 1000000LL};
  const long call = SYS_ppoll_time64;
#else
  struct timespec wait{timeout / 1000, static_cast<long>(timeout % 1000) * 1000000L};
  const long call = SYS_ppoll;
#endif
  return static_cast<int>(
      ::syscall(call, descriptors, count, timeout < 0 ? nullptr : &wait, nullptr, 0));
}

/// The kernel's statx: ENOSYS where the kernel (or an emulator) has none.
int Statx(int directory, const char* path, int flags, unsigned mask, struct statx* status) {
  return static_cast<int>(::syscall(SYS_statx, directory, path, flags, mask, status));
}

}  // namespace
#endif

// The real calls, fixed when the program is built, in the one table: a
// test keeps its own copy of them while its table is in place.
SystemCalls sys = {
    .open = &::open,
    .openat = &::openat,
    .close = &::close,
    .fstat = &::fstat,
    .fstatat = &::fstatat,
#ifdef __linux__
    .fstatfs = &::fstatfs,
    .statx = &Statx,
#endif
    .fstatvfs = &::fstatvfs,
    .fcntl = &::fcntl,
    .fdopendir = &::fdopendir,
    .readdir = &::readdir,
    .closedir = &::closedir,
    .pread = &::pread,
    .pwrite = &::pwrite,
    .ftruncate = &::ftruncate,
    .dup2 = &::dup2,
    .readlinkat = &::readlinkat,
    .faccessat = &::faccessat,
    .fchmod = &::fchmod,
    .fchown = &::fchown,
    .fsync = &::fsync,
    .renameat = &::renameat,
    .unlinkat = &::unlinkat,
    .chdir = &::chdir,
    .getcwd = &::getcwd,
#ifdef __linux__
    .poll = &Poll,
#else
    .poll = &::poll,
#endif
    .read = &::read,
    .write = &::write,
    .isatty = &::isatty,
    .ioctl = &::ioctl,
    .tcgetattr = &::tcgetattr,
    .tcsetattr = &::tcsetattr,
    .tcflush = &::tcflush,
    .tcgetpgrp = &::tcgetpgrp,
    .sigaction = &::sigaction,
    .nanosleep = &::nanosleep,
    .clock_gettime = &::clock_gettime,
    .localtime_r = &::localtime_r,
    .geteuid = &::geteuid,
    .getuid = &::getuid,
    .getegid = &::getegid,
    .getresuid = &::getresuid,
    .getresgid = &::getresgid,
    .getgroups = &::getgroups,
#ifdef __linux__
    .capget = &Capget,
    .capset = &Capset,
    .prctl = &::prctl,
#endif
    .getpwuid = &::getpwuid,
    .getgrouplist = &::getgrouplist,
    .setgroups = &::setgroups,
    .setresgid = &::setresgid,
    .setresuid = &::setresuid,
    .setuid = &::setuid,
};

}  // namespace host

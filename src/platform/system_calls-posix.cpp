#include "platform/system_calls-posix.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

/// The real calls, fixed when the program is built: the table below starts
/// as a copy of them before any code runs.
constexpr SystemCalls kReal = {
    .open = &::open,
    .openat = &::openat,
    .close = &::close,
    .fstat = &::fstat,
    .fstatat = &::fstatat,
#ifdef __linux__
    .fstatfs = &::fstatfs,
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
    .fsync = &::fsync,
    .renameat = &::renameat,
    .unlinkat = &::unlinkat,
    .chdir = &::chdir,
    .getcwd = &::getcwd,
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
    .getpwuid = &::getpwuid,
    .getgrouplist = &::getgrouplist,
    .setgroups = &::setgroups,
    .setresgid = &::setresgid,
    .setresuid = &::setresuid,
    .setuid = &::setuid,
};

}  // namespace

const SystemCalls kRealCalls = kReal;
SystemCalls sys = kReal;

}  // namespace host

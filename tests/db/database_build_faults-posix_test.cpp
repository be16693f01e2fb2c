// The in-process fault matrix of oskiver-db's build on a POSIX host: every
// call of a build through the table failing in turn, with each error it can
// really give, and the reads and writes coming back short (see
// database_build_faults.h).
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/db/database_build_faults.h"
#include "tests/platform/scripted_calls-posix.h"

namespace {

using build_matrix::Given;
using scripted::Call;
using scripted::Cpu;
using scripted::Error;
using scripted::Fault;

const std::vector<Error> kOpenErrors = {{EACCES, "EACCES"}, {EPERM, "EPERM"}, {EMFILE, "EMFILE"},
                                        {ENFILE, "ENFILE"}, {ENOMEM, "ENOMEM"}, {EIO, "EIO"},
                                        {EINTR, "EINTR"}, {ENOENT, "ENOENT"}};
const std::vector<Error> kStatErrors = {{EIO, "EIO"}, {ENOMEM, "ENOMEM"}, {EACCES, "EACCES"},
                                        {EOVERFLOW, "EOVERFLOW"}, {ENOENT, "ENOENT"}};
const std::vector<Error> kDiskErrors = {{EIO, "EIO"}, {ENOMEM, "ENOMEM"}, {ENOSYS, "ENOSYS"}};
const std::map<std::string, std::vector<Error>> kErrors = {
    {"close", {{EIO, "EIO"}, {EINTR, "EINTR"}, {ENOSPC, "ENOSPC"}, {EDQUOT, "EDQUOT"}}},
    {"fstat", kStatErrors},
    {"fstatat", kStatErrors},
    {"readlinkat", {{EIO, "EIO"}, {EACCES, "EACCES"}, {ENOMEM, "ENOMEM"}, {EINVAL, "EINVAL"}}},
    {"fstatfs", kDiskErrors},
    // The size under the lock: a network file system's error, and the kernel
    // or filter without statx, which the look at the file stands in for.
    {"statx",
     {{EIO, "EIO"}, {ENOMEM, "ENOMEM"}, {EINTR, "EINTR"}, {ENOSYS, "ENOSYS"}, {EPERM, "EPERM"}}},
    {"read", {{EIO, "EIO"}, {EINTR, "EINTR"}, {EAGAIN, "EAGAIN"}, {EISDIR, "EISDIR"}}},
    {"write",
     {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {EDQUOT, "EDQUOT"}, {EFBIG, "EFBIG"}, {EAGAIN, "EAGAIN"},
      {EPIPE, "EPIPE"}, {EINTR, "EINTR"}}},
    {"pwrite",
     {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {EDQUOT, "EDQUOT"}, {EFBIG, "EFBIG"}, {EINTR, "EINTR"}}},
    {"fchmod", {{EIO, "EIO"}, {EPERM, "EPERM"}, {EROFS, "EROFS"}, {EINTR, "EINTR"}}},
    // The group of the database replaced, which a build keeps where it may.
    {"fchown", {{EPERM, "EPERM"}, {EIO, "EIO"}, {EROFS, "EROFS"}}},
    {"fsync", {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {EDQUOT, "EDQUOT"}, {EINTR, "EINTR"}}},
    {"renameat",
     {{EIO, "EIO"}, {EACCES, "EACCES"}, {EPERM, "EPERM"}, {EBUSY, "EBUSY"}, {ENOSPC, "ENOSPC"},
      {EDQUOT, "EDQUOT"}, {EROFS, "EROFS"}, {EXDEV, "EXDEV"}, {EISDIR, "EISDIR"}}},
    {"unlinkat", {{EIO, "EIO"}, {EACCES, "EACCES"}, {EPERM, "EPERM"}, {EBUSY, "EBUSY"}}},
    {"sigaction", {{EINVAL, "EINVAL"}}},
    {"getpwuid", {{EIO, "EIO"}, {ENOMEM, "ENOMEM"}}},
    {"getgrouplist", {{EINVAL, "EINVAL"}}},
    {"setgroups", {{EPERM, "EPERM"}, {ENOMEM, "ENOMEM"}}},
    {"setresgid", {{EPERM, "EPERM"}, {EAGAIN, "EAGAIN"}}},
    {"setresuid", {{EPERM, "EPERM"}, {EAGAIN, "EAGAIN"}}},
};

bool OnStandardError(const Call& call) {
  return call.name == "write" && call.what.rfind("standard error", 0) == 0;
}

/// The faults a call can meet: each of its errors, and for a read or a
/// write the bytes coming back short (a read of none is the end of the text,
/// never short).
std::vector<Given> FaultsOf(const Call& call, int occurrence) {
  std::vector<Given> given;
  std::vector<Error> errors;
  if (call.name == "open" || call.name == "openat") {
    errors = kOpenErrors;
    if (call.detail & O_DIRECTORY) errors.push_back({ENOTDIR, "ENOTDIR"});
    if (call.detail & O_CREAT) {
      // The new file beside the database: a name taken, no room, a
      // read-only disk.
      for (const Error& error : {Error{EEXIST, "EEXIST"}, Error{ENOSPC, "ENOSPC"},
                                 Error{EDQUOT, "EDQUOT"}, Error{EROFS, "EROFS"}}) {
        errors.push_back(error);
      }
    }
  } else if (call.name == "fcntl") {
    errors = {{EBADF, "EBADF"}, {EINVAL, "EINVAL"}};
  } else if (const auto found = kErrors.find(call.name); found != kErrors.end()) {
    errors = found->second;
  }
  for (const Error& error : errors) {
    given.push_back({Fault{call.name, occurrence, "", error.number, -1, false}, error.name});
  }
  if (call.name == "read" || call.name == "write" || call.name == "pwrite") {
    const long size = call.detail;
    std::set<long, std::greater<>> counts{size / 2, 1};
    if (call.name != "read") counts.insert(0);
    for (const long count : counts) {
      if (count < size) {
        given.push_back(
            {Fault{call.name, occurrence, "", 0, count, false}, "short " + std::to_string(count)});
      }
    }
  }
  return given;
}

TEST(DatabaseBuildFaultsPosix, EveryCallOfABuildFailingInTurn) {
  const int broken = build_matrix::RunMatrix<scripted::ScriptedCalls>(
      std::string("POSIX on ") + Cpu(), FaultsOf, OnStandardError);
  EXPECT_EQ(broken, 0) << broken << " cases broke a check";
}

}  // namespace

// The in-process fault matrix of oskiver-db's build on Windows: every call of
// a build through the table failing in turn, with each error Windows can give
// it, and the reads and writes coming back short (see
// database_build_faults.h).
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/db/database_build_faults.h"
#include "tests/platform/scripted_calls-win32.h"

namespace {

using build_matrix::Given;
using scripted::Call;
using scripted::Error;
using scripted::Fault;

/// The errors of a file's open, whatever its access.
const std::vector<Error> kOpenErrors = {
    OSKIVER_ERROR(ERROR_ACCESS_DENIED),     OSKIVER_ERROR(ERROR_SHARING_VIOLATION),
    OSKIVER_ERROR(ERROR_LOCK_VIOLATION),    OSKIVER_ERROR(ERROR_TOO_MANY_OPEN_FILES),
    OSKIVER_ERROR(ERROR_NOT_READY),         OSKIVER_ERROR(ERROR_GEN_FAILURE),
    OSKIVER_ERROR(ERROR_IO_DEVICE),         OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY),
    OSKIVER_ERROR(ERROR_FILE_NOT_FOUND)};
const std::vector<Error> kDeviceErrors = {OSKIVER_ERROR(ERROR_IO_DEVICE),
                                          OSKIVER_ERROR(ERROR_NOT_READY),
                                          OSKIVER_ERROR(ERROR_ACCESS_DENIED)};
const std::vector<Error> kNameErrors = {
    OSKIVER_ERROR(ERROR_ACCESS_DENIED), OSKIVER_ERROR(ERROR_SHARING_VIOLATION),
    OSKIVER_ERROR(ERROR_NOT_READY), OSKIVER_ERROR(ERROR_IO_DEVICE),
    OSKIVER_ERROR(ERROR_FILE_NOT_FOUND)};
const std::map<std::string, std::vector<Error>> kErrors = {
    {"CloseHandle",
     {OSKIVER_ERROR(ERROR_IO_DEVICE), OSKIVER_ERROR(ERROR_DISK_FULL),
      OSKIVER_ERROR(ERROR_WRITE_FAULT)}},
    {"ReadFile",
     {OSKIVER_ERROR(ERROR_READ_FAULT), OSKIVER_ERROR(ERROR_CRC), OSKIVER_ERROR(ERROR_IO_DEVICE),
      OSKIVER_ERROR(ERROR_GEN_FAILURE), OSKIVER_ERROR(ERROR_NOT_READY),
      OSKIVER_ERROR(ERROR_LOCK_VIOLATION), OSKIVER_ERROR(ERROR_SECTOR_NOT_FOUND)}},
    {"GetFileType", {OSKIVER_ERROR(ERROR_INVALID_HANDLE), OSKIVER_ERROR(ERROR_IO_DEVICE)}},
    {"GetFileInformationByHandle", kDeviceErrors},
    {"GetFinalPathNameByHandleW",
     {OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY), OSKIVER_ERROR(ERROR_PATH_NOT_FOUND),
      OSKIVER_ERROR(ERROR_IO_DEVICE)}},
    {"GetFileAttributesW", kNameErrors},
    {"SetFileAttributesW", kNameErrors},
    {"FlushFileBuffers",
     {OSKIVER_ERROR(ERROR_DISK_FULL), OSKIVER_ERROR(ERROR_WRITE_FAULT),
      OSKIVER_ERROR(ERROR_IO_DEVICE), OSKIVER_ERROR(ERROR_NOT_READY),
      OSKIVER_ERROR(ERROR_WRITE_PROTECT)}},
    {"MoveFileExW",
     {OSKIVER_ERROR(ERROR_ACCESS_DENIED), OSKIVER_ERROR(ERROR_SHARING_VIOLATION),
      OSKIVER_ERROR(ERROR_LOCK_VIOLATION), OSKIVER_ERROR(ERROR_DISK_FULL),
      OSKIVER_ERROR(ERROR_WRITE_PROTECT), OSKIVER_ERROR(ERROR_NOT_SAME_DEVICE),
      OSKIVER_ERROR(ERROR_IO_DEVICE), OSKIVER_ERROR(ERROR_NOT_READY)}},
    {"DeleteFileW",
     {OSKIVER_ERROR(ERROR_ACCESS_DENIED), OSKIVER_ERROR(ERROR_SHARING_VIOLATION),
      OSKIVER_ERROR(ERROR_IO_DEVICE)}},
    {"FindFirstFileW",
     {OSKIVER_ERROR(ERROR_ACCESS_DENIED), OSKIVER_ERROR(ERROR_NOT_READY),
      OSKIVER_ERROR(ERROR_IO_DEVICE), OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY),
      OSKIVER_ERROR(ERROR_TOO_MANY_OPEN_FILES)}},
    {"FindNextFileW",
     {OSKIVER_ERROR(ERROR_IO_DEVICE), OSKIVER_ERROR(ERROR_NOT_READY),
      OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY)}},
    {"FindClose", {OSKIVER_ERROR(ERROR_INVALID_HANDLE)}},
    {"LockFileEx",
     {OSKIVER_ERROR(ERROR_LOCK_VIOLATION), OSKIVER_ERROR(ERROR_NOT_SUPPORTED),
      OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY)}},
    {"UnlockFileEx", {OSKIVER_ERROR(ERROR_NOT_LOCKED), OSKIVER_ERROR(ERROR_IO_DEVICE)}},
    {"GetCurrentDirectoryW",
     {OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY), OSKIVER_ERROR(ERROR_ACCESS_DENIED)}},
    {"GetFullPathNameW",
     {OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY), OSKIVER_ERROR(ERROR_FILENAME_EXCED_RANGE)}},
    {"GetStdHandle", {OSKIVER_ERROR(ERROR_INVALID_HANDLE)}},
    {"GetConsoleMode", {OSKIVER_ERROR(ERROR_INVALID_HANDLE)}},
};
/// The errors of a write to a file, and of one to the standard output or
/// error.
const std::vector<Error> kFileWriteErrors = {
    OSKIVER_ERROR(ERROR_DISK_FULL),     OSKIVER_ERROR(ERROR_HANDLE_DISK_FULL),
    OSKIVER_ERROR(ERROR_WRITE_FAULT),   OSKIVER_ERROR(ERROR_WRITE_PROTECT),
    OSKIVER_ERROR(ERROR_NOT_READY),     OSKIVER_ERROR(ERROR_LOCK_VIOLATION),
    OSKIVER_ERROR(ERROR_GEN_FAILURE),   OSKIVER_ERROR(ERROR_IO_DEVICE),
    OSKIVER_ERROR(ERROR_ACCESS_DENIED)};
const std::vector<Error> kOutputWriteErrors = {
    OSKIVER_ERROR(ERROR_NO_DATA), OSKIVER_ERROR(ERROR_BROKEN_PIPE),
    OSKIVER_ERROR(ERROR_DISK_FULL), OSKIVER_ERROR(ERROR_IO_DEVICE)};

bool OnStandardStream(const Call& call) {
  return call.what.rfind("standard output", 0) == 0 ||
         call.what.rfind("standard error", 0) == 0;
}

bool OnStandardError(const Call& call) {
  return call.name == "WriteFile" && call.what.rfind("standard error", 0) == 0;
}

/// The faults a call can meet: each of its errors, and for a read or a
/// write the bytes coming back short (a read of none is the end of the text,
/// never short).
std::vector<Given> FaultsOf(const Call& call, int occurrence) {
  std::vector<Error> errors;
  if (call.name == "CreateFileW") {
    errors = kOpenErrors;
    if (call.detail & scripted::kWrite) errors.push_back(OSKIVER_ERROR(ERROR_WRITE_PROTECT));
    if (call.detail & scripted::kCreate) {
      errors.push_back(OSKIVER_ERROR(ERROR_DISK_FULL));
      errors.push_back(OSKIVER_ERROR(ERROR_FILE_EXISTS));
    }
  } else if (call.name == "WriteFile") {
    errors = OnStandardStream(call) ? kOutputWriteErrors : kFileWriteErrors;
  } else if (const auto found = kErrors.find(call.name); found != kErrors.end()) {
    errors = found->second;
  }
  std::vector<Given> given;
  for (const Error& error : errors) {
    given.push_back({Fault{call.name, occurrence, "", static_cast<long>(error.number), -1, false},
                     error.name});
  }
  if (call.name == "ReadFile" || call.name == "WriteFile") {
    const long size = call.detail;
    std::set<long, std::greater<>> counts{size / 2, 1};
    if (call.name == "WriteFile") counts.insert(0);
    for (const long count : counts) {
      if (count < size) {
        given.push_back(
            {Fault{call.name, occurrence, "", 0, count, false}, "short " + std::to_string(count)});
      }
    }
  }
  return given;
}

TEST(DatabaseBuildFaultsWin32, EveryCallOfABuildFailingInTurn) {
  const int broken =
      build_matrix::RunMatrix<scripted::ScriptedCalls>("Windows", FaultsOf, OnStandardError);
  EXPECT_EQ(broken, 0) << broken << " cases broke a check";
}

}  // namespace

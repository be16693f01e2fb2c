// The in-process fault matrix on Windows: every call of a run through the
// table failing in turn, with each error Windows can give it, and the reads
// and writes coming back short (see run_sequence_faults.h).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/driver/run_sequence_faults.h"
#include "tests/platform/scripted_calls-win32.h"

namespace {

using scripted::Call;
using scripted::Error;
using scripted::Fault;

/// The errors of a file's open, whatever its access.
const std::vector<Error> kOpenErrors = {
    OSKIVER_ERROR(ERROR_ACCESS_DENIED),     OSKIVER_ERROR(ERROR_SHARING_VIOLATION),
    OSKIVER_ERROR(ERROR_LOCK_VIOLATION),    OSKIVER_ERROR(ERROR_TOO_MANY_OPEN_FILES),
    OSKIVER_ERROR(ERROR_NOT_READY),         OSKIVER_ERROR(ERROR_GEN_FAILURE),
    OSKIVER_ERROR(ERROR_IO_DEVICE),         OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY)};
const std::vector<Error> kDeviceErrors = {OSKIVER_ERROR(ERROR_IO_DEVICE),
                                          OSKIVER_ERROR(ERROR_NOT_READY),
                                          OSKIVER_ERROR(ERROR_ACCESS_DENIED)};
const std::map<std::string, std::vector<Error>> kErrors = {
    {"CloseHandle",
     {OSKIVER_ERROR(ERROR_IO_DEVICE), OSKIVER_ERROR(ERROR_DISK_FULL),
      OSKIVER_ERROR(ERROR_WRITE_FAULT)}},
    {"ReadFile",
     {OSKIVER_ERROR(ERROR_READ_FAULT), OSKIVER_ERROR(ERROR_CRC), OSKIVER_ERROR(ERROR_IO_DEVICE),
      OSKIVER_ERROR(ERROR_GEN_FAILURE), OSKIVER_ERROR(ERROR_NOT_READY),
      OSKIVER_ERROR(ERROR_LOCK_VIOLATION), OSKIVER_ERROR(ERROR_SECTOR_NOT_FOUND)}},
    {"SetFileInformationByHandle",
     {OSKIVER_ERROR(ERROR_ACCESS_DENIED), OSKIVER_ERROR(ERROR_DISK_FULL),
      OSKIVER_ERROR(ERROR_IO_DEVICE), OSKIVER_ERROR(ERROR_WRITE_PROTECT),
      OSKIVER_ERROR(ERROR_LOCK_VIOLATION), OSKIVER_ERROR(ERROR_NOT_READY)}},
    {"GetFileSizeEx", kDeviceErrors},
    {"GetFileType", {OSKIVER_ERROR(ERROR_INVALID_HANDLE), OSKIVER_ERROR(ERROR_IO_DEVICE)}},
    {"GetFileInformationByHandle", kDeviceErrors},
    {"GetVolumeInformationByHandleW", kDeviceErrors},
    {"LockFileEx",
     {OSKIVER_ERROR(ERROR_LOCK_VIOLATION), OSKIVER_ERROR(ERROR_SHARING_VIOLATION),
      OSKIVER_ERROR(ERROR_NOT_SUPPORTED), OSKIVER_ERROR(ERROR_INVALID_FUNCTION),
      OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY)}},
    {"UnlockFileEx", {OSKIVER_ERROR(ERROR_NOT_LOCKED), OSKIVER_ERROR(ERROR_IO_DEVICE)}},
    {"GetFileAttributesW",
     {OSKIVER_ERROR(ERROR_ACCESS_DENIED), OSKIVER_ERROR(ERROR_SHARING_VIOLATION),
      OSKIVER_ERROR(ERROR_NOT_READY), OSKIVER_ERROR(ERROR_IO_DEVICE)}},
    {"FindFirstFileW",
     {OSKIVER_ERROR(ERROR_ACCESS_DENIED), OSKIVER_ERROR(ERROR_NOT_READY),
      OSKIVER_ERROR(ERROR_IO_DEVICE), OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY),
      OSKIVER_ERROR(ERROR_TOO_MANY_OPEN_FILES)}},
    {"FindNextFileW",
     {OSKIVER_ERROR(ERROR_IO_DEVICE), OSKIVER_ERROR(ERROR_NOT_READY),
      OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY)}},
    {"FindClose", {OSKIVER_ERROR(ERROR_INVALID_HANDLE)}},
    {"GetCurrentDirectoryW",
     {OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY), OSKIVER_ERROR(ERROR_ACCESS_DENIED)}},
    {"GetFullPathNameW",
     {OSKIVER_ERROR(ERROR_NOT_ENOUGH_MEMORY), OSKIVER_ERROR(ERROR_FILENAME_EXCED_RANGE)}},
    {"GetStdHandle", {OSKIVER_ERROR(ERROR_INVALID_HANDLE)}},
};
/// The errors of a write to a file, and of one to the standard output.
const std::vector<Error> kFileWriteErrors = {
    OSKIVER_ERROR(ERROR_DISK_FULL),     OSKIVER_ERROR(ERROR_HANDLE_DISK_FULL),
    OSKIVER_ERROR(ERROR_WRITE_FAULT),   OSKIVER_ERROR(ERROR_WRITE_PROTECT),
    OSKIVER_ERROR(ERROR_NOT_READY),     OSKIVER_ERROR(ERROR_LOCK_VIOLATION),
    OSKIVER_ERROR(ERROR_GEN_FAILURE),   OSKIVER_ERROR(ERROR_IO_DEVICE),
    OSKIVER_ERROR(ERROR_ACCESS_DENIED)};
const std::vector<Error> kOutputWriteErrors = {
    OSKIVER_ERROR(ERROR_NO_DATA), OSKIVER_ERROR(ERROR_BROKEN_PIPE),
    OSKIVER_ERROR(ERROR_DISK_FULL), OSKIVER_ERROR(ERROR_IO_DEVICE)};
/// Refused for good: a program that holds the file or its lock, and a file
/// system without locks.
const std::vector<Error> kLastingOpenErrors = {OSKIVER_ERROR(ERROR_SHARING_VIOLATION)};
const std::vector<Error> kLastingLockErrors = {OSKIVER_ERROR(ERROR_LOCK_VIOLATION),
                                               OSKIVER_ERROR(ERROR_NOT_SUPPORTED)};

bool OnStandardOutput(const Call& call) { return call.what.rfind("standard output", 0) == 0; }

/// The errors a call can give, by what it asks for.
std::vector<Error> ErrorsOf(const Call& call) {
  if (call.name == "CreateFileW") {
    std::vector<Error> errors = kOpenErrors;
    if (call.detail & scripted::kWrite) errors.push_back(OSKIVER_ERROR(ERROR_WRITE_PROTECT));
    if (call.detail & scripted::kCreate) {
      errors.push_back(OSKIVER_ERROR(ERROR_DISK_FULL));
      errors.push_back(OSKIVER_ERROR(ERROR_HANDLE_DISK_FULL));
    }
    return errors;
  }
  if (call.name == "WriteFile") {
    return OnStandardOutput(call) ? kOutputWriteErrors : kFileWriteErrors;
  }
  const auto found = kErrors.find(call.name);
  return found != kErrors.end() ? found->second : std::vector<Error>{};
}

/// The cases of one variant: each call of its clean run with each of its
/// faults, the reads and writes short, the opens and locks refused for good.
void AddCases(const std::string& variant, const std::string& fixture,
              const std::vector<Fault>& base, const std::vector<Call>& calls,
              std::vector<matrix::Case>& cases, std::map<std::string, int>& untouched) {
  std::map<std::string, int> occurrences;
  // After a short append, the look at the file that tells where its bytes
  // went: refused, the run cannot take them back and says so.
  const bool short_append = !base.empty() && base[0].name == "WriteFile";
  bool past_append = false;
  for (const Call& call : calls) {
    const int occurrence = ++occurrences[call.name];
    const std::string words = call.name + "#" + std::to_string(occurrence) + " " + call.what;
    auto add = [&](const Fault& fault, const std::string& fault_words) {
      matrix::Case c;
      c.variant = variant;
      c.fixture = fixture;
      c.base = base;
      c.fault = fault;
      c.words = words + ": " + fault_words;
      c.on_standard_output =
          (call.name == "WriteFile" || call.name == "GetStdHandle") && OnStandardOutput(call);
      c.short_read = call.name == "ReadFile" && fault.count == 0;
      c.cut_back = call.name == "SetFileInformationByHandle" ||
                   (past_append && (call.name == "GetFileSizeEx" || call.name == "ReadFile"));
      c.held_lock = fault.persistent && (fault.error == ERROR_SHARING_VIOLATION ||
                                         fault.error == ERROR_LOCK_VIOLATION);
      cases.push_back(c);
    };
    const std::vector<Error> errors = ErrorsOf(call);
    for (const Error& error : errors) {
      add(Fault{call.name, occurrence, "", static_cast<long>(error.number), -1, false},
          error.name);
    }
    if (call.name == "ReadFile" || call.name == "WriteFile") {
      const long size = call.detail;
      for (const long count : std::set<long, std::greater<>>{size / 2, 1, 0}) {
        if (count >= size) continue;
        add(Fault{call.name, occurrence, "", 0, count, false}, "short " + std::to_string(count));
      }
      // Windows stores part of a write and then says the disk is full.
      if (call.name == "WriteFile" && !OnStandardOutput(call) && size > 1) {
        add(Fault{call.name, occurrence, "", ERROR_DISK_FULL, size / 2, false},
            std::to_string(size / 2) + " stored, then ERROR_DISK_FULL");
      }
    }
    const std::vector<Error>& lasting = call.name == "CreateFileW"  ? kLastingOpenErrors
                                        : call.name == "LockFileEx" ? kLastingLockErrors
                                                                    : std::vector<Error>{};
    for (const Error& error : lasting) {
      add(Fault{call.name, occurrence, "", static_cast<long>(error.number), -1, true},
          std::string(error.name) + " for good");
    }
    if (errors.empty() && call.name != "ReadFile" && call.name != "WriteFile") {
      ++untouched[call.name];
    }
    if (short_append && call.name == "WriteFile" && call.what.rfind(base[0].matching, 0) == 0) {
      past_append = true;
    }
  }
}

TEST(RunSequenceFaultsWin32, EveryCallOfARunFailingInTurn) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<matrix::Case> cases;
  std::map<std::string, std::string> expected;
  std::map<std::string, int> untouched;
  std::string traced;
  for (const std::string fixture : {"existing", "fresh"}) {
    const matrix::CleanRun clean = matrix::RunClean<scripted::ScriptedCalls>(fixture, {});
    ASSERT_EQ(clean.exit_code, 0) << clean.output;
    ASSERT_EQ(clean.record.size(), static_cast<std::size_t>(kPostRecordLength));
    expected[fixture] = clean.record;
    AddCases(fixture, fixture, {}, clean.calls, cases, untouched);
    traced += std::to_string(clean.calls.size()) + " in " + fixture + ", ";

    // The same game on a disk that takes only half of the record: Windows
    // stores it and says the disk is full; the part is taken back, which no
    // call of that run failing in turn may undo.
    int record_write = 0;
    int writes = 0;
    std::string written;
    for (const Call& call : clean.calls) {
      if (call.name != "WriteFile") continue;
      ++writes;
      if (!OnStandardOutput(call)) {
        ASSERT_EQ(record_write, 0) << "a second write to a file";
        record_write = writes;
        // The name the run opened it by, which a lookup that ignores letter
        // case may spell otherwise than the directory does.
        written = call.what.substr(0, call.what.find(' ') + 1);
      }
    }
    ASSERT_NE(record_write, 0);
    // Found by the file it writes to, not by its place among the writes: a
    // run that fails sooner writes its report to the standard output first.
    const std::vector<Fault> base = {
        Fault{"WriteFile", 0, written, ERROR_DISK_FULL, kPostRecordLength / 2, false}};
    const matrix::CleanRun cut = matrix::RunClean<scripted::ScriptedCalls>(fixture, base);
    ASSERT_EQ(cut.exit_code, NumberOf(Failure::DiskFull)) << cut.output;
    ASSERT_TRUE(cut.record.empty());
    const std::string variant = fixture + " on a full disk";
    AddCases(variant, fixture, base, cut.calls, cases, untouched);
    traced += std::to_string(cut.calls.size()) + " in " + variant + ", ";
  }

  std::vector<matrix::Result> results;
  for (const matrix::Case& c : cases) {
    results.push_back({c, matrix::RunCase<scripted::ScriptedCalls>(c, expected[c.fixture])});
  }
  std::string none;
  for (const auto& [name, count] : untouched) none += (none.empty() ? "" : ", ") + name;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const int broken =
      matrix::Report("in-process fault matrix, Windows", results, seconds,
                     "  calls traced: " + traced.substr(0, traced.size() - 2) +
                         "; calls given no fault (none they can give): " +
                         (none.empty() ? "none" : none));
  EXPECT_EQ(broken, 0) << broken << " of " << results.size() << " cases broke a check";
}

}  // namespace

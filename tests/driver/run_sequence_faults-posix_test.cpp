// The in-process fault matrix on a POSIX host: every call of a run through
// the table failing in turn, with each error it can really give, and the
// reads and writes coming back short (see run_sequence_faults.h).
#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/driver/run_sequence_faults.h"
#include "tests/platform/scripted_calls-posix.h"

namespace {

using scripted::Call;
using scripted::Cpu;
using scripted::Error;
using scripted::Fault;

const std::vector<Error> kOpenErrors = {{EACCES, "EACCES"}, {EPERM, "EPERM"}, {EMFILE, "EMFILE"},
                                        {ENFILE, "ENFILE"}, {ENOMEM, "ENOMEM"}, {EIO, "EIO"},
                                        {EINTR, "EINTR"}};
const std::vector<Error> kStatErrors = {{EIO, "EIO"}, {ENOMEM, "ENOMEM"}, {EACCES, "EACCES"},
                                        {EOVERFLOW, "EOVERFLOW"}};
const std::map<std::string, std::vector<Error>> kErrors = {
    {"close", {{EIO, "EIO"}, {EINTR, "EINTR"}, {ENOSPC, "ENOSPC"}, {EDQUOT, "EDQUOT"}}},
    {"closedir", {{EIO, "EIO"}, {EINTR, "EINTR"}}},
    {"fstat", kStatErrors},
    {"fstatat", kStatErrors},
    {"fstatfs", {{EIO, "EIO"}, {ENOMEM, "ENOMEM"}, {ENOSYS, "ENOSYS"}}},
    {"fstatvfs", {{EIO, "EIO"}, {ENOMEM, "ENOMEM"}, {ENOSYS, "ENOSYS"}}},
    // The size under the lock: a network file system's error, and the kernel
    // or filter without statx, which the look at the file stands in for.
    {"statx",
     {{EIO, "EIO"}, {ENOMEM, "ENOMEM"}, {EINTR, "EINTR"}, {ENOSYS, "ENOSYS"}, {EPERM, "EPERM"}}},
    {"fdopendir", {{ENOMEM, "ENOMEM"}}},
    {"readdir", {{EIO, "EIO"}, {ENOENT, "ENOENT"}}},
    {"pread", {{EIO, "EIO"}, {EINTR, "EINTR"}, {EAGAIN, "EAGAIN"}}},
    {"pwrite",
     {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {EDQUOT, "EDQUOT"}, {EFBIG, "EFBIG"}, {EINTR, "EINTR"},
      {EAGAIN, "EAGAIN"}}},
    {"ftruncate", {{EIO, "EIO"}, {EPERM, "EPERM"}, {EFBIG, "EFBIG"}, {EINTR, "EINTR"}}},
    {"write",
     {{EIO, "EIO"}, {ENOSPC, "ENOSPC"}, {EAGAIN, "EAGAIN"}, {EPIPE, "EPIPE"}, {EINTR, "EINTR"}}},
    {"sigaction", {{EINVAL, "EINVAL"}}},
    {"nanosleep", {{EINTR, "EINTR"}}},
    {"clock_gettime", {{EINVAL, "EINVAL"}, {EOVERFLOW, "EOVERFLOW"}}},
    {"localtime_r", {{EOVERFLOW, "EOVERFLOW"}}},
};
const std::vector<Error> kLockErrors = {{ENOLCK, "ENOLCK"}, {EAGAIN, "EAGAIN"}, {EACCES, "EACCES"},
                                        {EINTR, "EINTR"}, {EINVAL, "EINVAL"}};
/// A lock refused for good: held elsewhere, or a file system without locks.
const std::vector<Error> kLastingLockErrors = {
    {EAGAIN, "EAGAIN"}, {EACCES, "EACCES"}, {ENOLCK, "ENOLCK"}, {EINVAL, "EINVAL"}};

/// The errors a call can give, by what it asks for.
std::vector<Error> ErrorsOf(const Call& call) {
  if (call.name == "open" || call.name == "openat") {
    std::vector<Error> errors = kOpenErrors;
    if ((call.detail & O_ACCMODE) != O_RDONLY || (call.detail & O_CREAT)) {
      errors.push_back({EROFS, "EROFS"});
    }
    if (call.detail & O_CREAT) {
      errors.push_back({ENOSPC, "ENOSPC"});
      errors.push_back({EDQUOT, "EDQUOT"});
    }
    return errors;
  }
  if (call.name == "fcntl") {
    if (scripted::IsLockCommand(call.detail)) return kLockErrors;
    return {{EBADF, "EBADF"}};
  }
  const auto found = kErrors.find(call.name);
  return found != kErrors.end() ? found->second : std::vector<Error>{};
}

/// True for the calls that move bytes and can come back short.
bool MovesBytes(const std::string& name) {
  return name == "pread" || name == "pwrite" || name == "write" || name == "read";
}

/// The cases of one variant: each call of its clean run with each of its
/// faults, and the locks refused for good.
void AddCases(const std::string& variant, const std::string& fixture,
              const std::vector<Fault>& base, const std::vector<Call>& calls,
              std::vector<matrix::Case>& cases, std::map<std::string, int>& untouched) {
  std::map<std::string, int> occurrences;
  // After a short append, the look at the file that tells where its bytes
  // went: refused, the run cannot take them back and says so.
  const bool short_append = !base.empty() && base[0].name == "write" && base[0].count >= 0;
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
      c.on_standard_output = call.name == "write" && call.what.rfind("standard output", 0) == 0;
      c.short_read = call.name == "pread" && fault.count == 0;
      c.cut_back = (call.name == "ftruncate" && fault.error != EINTR) ||
                   (past_append && fault.error != EINTR &&
                    (call.name == "statx" || call.name == "fstat" || call.name == "pread"));
      c.held_lock = fault.persistent && (fault.error == EAGAIN || fault.error == EACCES);
      cases.push_back(c);
    };
    const std::vector<Error> errors = ErrorsOf(call);
    for (const Error& error : errors) {
      add(Fault{call.name, occurrence, "", error.number, -1, false}, error.name);
    }
    if (MovesBytes(call.name)) {
      const long size = call.detail;
      for (const long count : std::set<long, std::greater<>>{size / 2, 1, 0}) {
        if (count < size) {
          add(Fault{call.name, occurrence, "", 0, count, false}, "short " + std::to_string(count));
        }
      }
    }
    if (call.name == "fcntl" && scripted::IsLockCommand(call.detail)) {
      for (const Error& error : kLastingLockErrors) {
        add(Fault{call.name, occurrence, "", error.number, -1, true},
            std::string(error.name) + " for good");
      }
    }
    if (errors.empty() && !MovesBytes(call.name)) ++untouched[call.name];
    if (short_append && call.name == "write" && call.what == base[0].matching) past_append = true;
  }
}

TEST(RunSequenceFaultsPosix, EveryCallOfARunFailingInTurn) {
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

    // The same game on a disk that takes only half of the record: the write
    // comes back short and is taken back, which no call of that run failing
    // in turn may undo.  The record is appended, through the file opened
    // again for appending, named as the message file.
    const std::string record_write = matrix::MessageFileOf(fixture) + " " +
                                     std::to_string(kPostRecordLength);
    ASSERT_EQ(std::count_if(clean.calls.begin(), clean.calls.end(),
                            [&](const Call& call) {
                              return call.name == "write" && call.what == record_write;
                            }),
              1);
    const std::vector<Fault> base = {
        Fault{"write", 0, record_write, 0, kPostRecordLength / 2, false}};
    const matrix::CleanRun cut = matrix::RunClean<scripted::ScriptedCalls>(fixture, base);
    ASSERT_EQ(cut.exit_code, NumberOf(Failure::DiskFull)) << cut.output;
    ASSERT_TRUE(cut.record.empty());
    const std::string variant = fixture + " on a full disk";
    AddCases(variant, fixture, base, cut.calls, cases, untouched);
    traced += std::to_string(cut.calls.size()) + " in " + variant + ", ";

    // The message file's name found to lead nowhere when the file is opened
    // again for the append: the record is appended with O_APPEND set on the
    // slot's own descriptor for the write.
    const std::vector<Fault> no_name = {
        Fault{"openat", 0, "O_WRONLY|O_APPEND", ENOENT, -1, false}};
    const matrix::CleanRun bare = matrix::RunClean<scripted::ScriptedCalls>(fixture, no_name);
    ASSERT_EQ(bare.exit_code, 0) << bare.output;
    ASSERT_EQ(bare.record, clean.record);
    ASSERT_EQ(std::count_if(bare.calls.begin(), bare.calls.end(),
                            [](const Call& call) {
                              return call.name == "fcntl" && call.what.find("F_SETFL") !=
                                                                 std::string::npos;
                            }),
              2);
    const std::string bare_variant = fixture + " with the name gone for the append";
    AddCases(bare_variant, fixture, no_name, bare.calls, cases, untouched);
    traced += std::to_string(bare.calls.size()) + " in " + bare_variant + ", ";
  }

  std::vector<matrix::Result> results;
  for (const matrix::Case& c : cases) {
    results.push_back({c, matrix::RunCase<scripted::ScriptedCalls>(c, expected[c.fixture])});
  }
  std::string none;
  for (const auto& [name, count] : untouched) none += (none.empty() ? "" : ", ") + name;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const int broken = matrix::Report(
      std::string("in-process fault matrix, POSIX on ") + Cpu(), results, seconds,
      "  calls traced: " + traced.substr(0, traced.size() - 2) +
          "; calls given no fault: " + (none.empty() ? "none" : none));
  EXPECT_EQ(broken, 0) << broken << " of " << results.size() << " cases broke a check";
}

}  // namespace

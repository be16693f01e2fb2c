// The POSIX writer of whole texts through the scripted table: a short write
// goes on with the rest, an interrupted one is made again, and a refusal or
// a write that takes nothing ends it as a failure with the reason in errno.
#include "platform/output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/platform/scripted_calls-posix.h"

namespace {

using scripted::Fault;

TEST(OutputPosix, WriteAllGoesOnUntilAllIsWrittenOrAWriteFails) {
  const std::string kText = "one message, in one write or several";
  const struct {
    const char* name;
    std::vector<Fault> faults;
    bool written;
    int error;            // errno after a failure
    std::string output;   // what reached the standard output
    std::size_t writes;   // the write calls made
  } kCases[] = {
      {"all at once", {}, true, 0, kText, 1},
      {"a short write, then the rest", {Fault{"write", 1, "", 0, 3}}, true, 0, kText, 2},
      {"interrupted, then made again", {Fault{"write", 1, "", EINTR}}, true, 0, kText, 2},
      {"refused", {Fault{"write", 1, "", EIO}}, false, EIO, "", 1},
      {"nothing taken", {Fault{"write", 1, "", 0, 0}}, false, ENOSPC, "", 1},
      {"part taken, then nothing", {Fault{"write", 1, "", 0, 3}, Fault{"write", 2, "", 0, 0}},
       false, ENOSPC, kText.substr(0, 3), 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scripted::ScriptedCalls table;
    table.script.faults = c.faults;
    errno = 0;
    EXPECT_EQ(WriteAll(1, kText), c.written);
    const int error = errno;
    if (!c.written) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(table.script.output, c.output);
    EXPECT_EQ(scripted::CallsNamed(table.script, "write").size(), c.writes);
  }
}

}  // namespace

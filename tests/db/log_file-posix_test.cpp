// log --to's file on the scripted table: a write the host stores only in
// part, or refuses, leaves the file as it was and gives its words; a clean
// one lands at the file's end.
#include "db/log_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/files/scratch_game.h"
#include "tests/platform/scripted_calls-posix.h"

namespace {

TEST(LogFile, AppendsAtTheEndAndTakesBackAWriteStoredInPart) {
  struct Case {
    const char* what;
    scripted::Fault fault;  ///< given to the table; no name for none
    std::string error;      ///< the words given back
    std::string after;      ///< the file afterwards
  };
  const Case cases[] = {
      {"a clean write", {}, "", "kept\nthe run's output\n"},
      {"a short write", {"pwrite", 1, "", 0, 5, false},
       "cannot write oskiver.log: only 5 of 17 bytes were stored", "kept\n"},
      {"a full disk", {"pwrite", 1, "", ENOSPC, -1, false},
       std::string("cannot write oskiver.log: ") + std::strerror(ENOSPC), "kept\n"},
      {"a lock refused", {"fcntl", 0, "F_WRLCK", EIO, -1, false},
       std::string("cannot lock oskiver.log: ") + std::strerror(EIO), "kept\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::GameDirectory directory(scratch::Files{{"oskiver.log", "kept\n"}});
    LogFile log;
    ASSERT_EQ(OpenLogFile("oskiver.log", log), "");
    {
      scripted::ScriptedCalls table;
      if (!c.fault.name.empty()) table.script.faults.push_back(c.fault);
      EXPECT_EQ(AppendToLogFile(log, "the run's output\n"), c.error);
      EXPECT_EQ(table.script.met, c.fault.name.empty() ? 0 : 1);
    }
    EXPECT_EQ(CloseLogFile(log), "");
    EXPECT_EQ(directory.Now().at("oskiver.log"), c.after);
  }
}

TEST(LogFile, AMissingFileIsCreatedAndNoOtherKindIsOpened) {
  scratch::GameDirectory directory(scratch::Files{});
  LogFile log;
  ASSERT_EQ(OpenLogFile("oskiver.log", log), "");
  EXPECT_EQ(AppendToLogFile(log, "one\n"), "");
  EXPECT_EQ(AppendToLogFile(log, "two\n"), "");
  EXPECT_EQ(CloseLogFile(log), "");
  EXPECT_EQ(directory.Now().at("oskiver.log"), "one\ntwo\n");
  LogFile fifo;
  ASSERT_EQ(mkfifo("named.pipe", 0600), 0);
  EXPECT_EQ(OpenLogFile("named.pipe", fifo), "named.pipe is not a regular file");
}

}  // namespace

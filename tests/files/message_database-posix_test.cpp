// A message read short through the POSIX table: the database became shorter
// between its count and the read of the message picked.
#include <gtest/gtest.h>

#include <string>

#include "common/run_error.h"
#include "files/data_file.h"
#include "files/message_database.h"
#include "tests/files/scratch_game.h"
#include "tests/platform/scripted_calls-posix.h"

namespace {

using scripted::Fault;

TEST(ReadMessagePosix, AMessageReadShortIsADatabaseWithoutAWholeMessage) {
  const std::string messages = std::string(160, 'a') + std::string(160, 'b');
  struct Case {
    const char* what;
    std::vector<Fault> faults;
  };
  const std::vector<Case> cases = {
      {"cut before the message", {{"pread", 1, "", 0, 0, false}}},
      {"cut inside the message", {{"pread", 1, "", 0, 100, false}, {"pread", 2, "", 0, 0, false}}},
      {"cut one byte short", {{"pread", 1, "", 0, 159, false}, {"pread", 2, "", 0, 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::GameDirectory directory({{"MSGS.DAT", messages}});
    scripted::ScriptedCalls table;
    table.script.faults = c.faults;
    DataFile slot;
    ASSERT_EQ(CountMessages(slot, "MSGS.DAT"), 2);
    int number = 0;
    try {
      ReadMessage(slot, 2);
    } catch (const RunError& error) {
      number = error.number;
    }
    EXPECT_EQ(table.script.met, static_cast<int>(c.faults.size()));
    EXPECT_EQ(number, NumberOf(Failure::DiskReadError));
    Abandon(slot);
  }
  // Read whole, the message is its bytes.
  scratch::GameDirectory directory({{"MSGS.DAT", messages}});
  scripted::ScriptedCalls table;
  DataFile slot;
  ASSERT_EQ(CountMessages(slot, "MSGS.DAT"), 2);
  const MessageText text = ReadMessage(slot, 2);
  EXPECT_EQ(std::string(text.begin(), text.end()), std::string(160, 'b'));
  Close(slot);
}

}  // namespace

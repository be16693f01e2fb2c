#include "files/message_database.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/run_error.h"
#include "tests/files/scratch_game.h"

namespace {

TEST(MessageCountOf, CountsWholeRecords) {
  const struct {
    std::int64_t length;
    std::int16_t count;
  } kCases[] = {
      {0, 0}, {159, 0}, {160, 1}, {320, 2}, {330, 2}, {32766 * 160 + 159, 32766},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(MessageCountOf(c.length), c.count);
  }
}

TEST(MessageCountOf, RefusesADatabaseBeyondTheSixteenBitRange) {
  for (std::int64_t length : {std::int64_t{32767} * 160, std::int64_t{70000} * 160}) {
    SCOPED_TRACE(length);
    try {
      MessageCountOf(length);
      ADD_FAILURE() << "no failure";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, NumberOf(Failure::BadRecordNumber));
    }
  }
}

TEST(ReadMessage, ADatabaseCutShortSinceItWasCountedFailsAsOneWithoutAWholeMessage) {
  // Cut in place while the run holds it open, as a writer that ignores the
  // lock may do: message 2 was counted, and is no longer whole.
  for (const std::uintmax_t left : {std::uintmax_t{0}, std::uintmax_t{160}, std::uintmax_t{250}}) {
    SCOPED_TRACE(left);
    scratch::GameDirectory directory({{"MSGS.DAT", std::string(320, 'm')}});
    DataFile slot;
    ASSERT_EQ(CountMessages(slot, "MSGS.DAT"), 2);
    std::filesystem::resize_file("MSGS.DAT", left);
    int number = 0;
    try {
      ReadMessage(slot, 2);
    } catch (const RunError& error) {
      number = error.number;
    }
    EXPECT_EQ(number, NumberOf(Failure::DiskReadError));
    Abandon(slot);
  }
}

}  // namespace

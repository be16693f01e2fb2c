#include "files/message_database.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "common/run_error.h"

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

}  // namespace

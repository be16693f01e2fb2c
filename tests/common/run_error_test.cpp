#include "common/run_error.h"

#include <gtest/gtest.h>

// The message table written out line by line, number and text, as the
// failure report shows them.
TEST(MessageOf, EveryNumberHasItsMessage) {
  struct Row {
    int number;
    const char* message;
  };
  const Row rows[] = {
      {5, "Illegal function call"}, {6, "Overflow"},         {13, "Type mismatch"},
      {24, "Device timeout"},       {25, "Device fault"},     {27, "Out of paper"},
      {52, "Bad file name or number"}, {54, "Bad file mode"}, {57, "Device I/O error"},
      {61, "Disk full"},            {63, "Bad record number"}, {64, "Bad file name"},
      {67, "Too many files"},       {68, "Device unavailable"}, {70, "Permission denied"},
      {71, "Disk not ready"},       {72, "Disk-media error"}, {75, "Path/File access error"},
      {76, "Path not found"},       {255, "Unprintable error"},
      // Numbers without a text of their own take the text of 255.
      {1, "Unprintable error"},     {62, "Unprintable error"}, {254, "Unprintable error"},
  };
  for (const Row& row : rows) EXPECT_STREQ(MessageOf(row.number), row.message) << row.number;
}

TEST(Raise, GivesTheSameAddressForTheSamePlaceAndAnotherForAnother) {
  auto address_of = [](int which) {
    try {
      if (which == 0) Raise(Failure::BadFileName);
      Raise(Failure::BadFileName);
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, NumberOf(Failure::BadFileName));
      return (static_cast<long>(error.segment) << 16) | error.offset;
    }
    return -1L;
  };
  EXPECT_EQ(address_of(0), address_of(0));
  EXPECT_NE(address_of(0), address_of(1));
}

TEST(Raise, TheAddressIsTheFileNameFoldAndTheLine) {
  RunError raised{};
  int line = 0;
  try {
    line = __LINE__; Raise(Failure::DiskFull);
  } catch (const RunError& error) {
    raised = error;
  }
  EXPECT_EQ(raised.number, 61);
  // The FNV-1a hash of "run_error_test.cpp", its two halves folded.
  EXPECT_EQ(raised.segment, 0x86D3);
  EXPECT_EQ(raised.offset, line);
}

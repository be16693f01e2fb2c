#include "console/failure_report.h"

#include <gtest/gtest.h>

#include <string>

TEST(FailureReport, IsTheMessageLineBetweenLineEnds) {
  const RunError error{76, 0x2C1A, 0x0031};
  EXPECT_EQ(FailureReport(error),
            "\r\nPath not found in module OSKV     at address 2C1A:0031\r\n");
  EXPECT_EQ(FailureReport(RunError{6, 0x0000, 0xFFFF}),
            "\r\nOverflow in module OSKV     at address 0000:FFFF\r\n");
}

TEST(FailureReport, EveryNumberHasItsMessage) {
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

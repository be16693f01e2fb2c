/*
 * Checks the report's exact text: segment and offset each take four upper-case hexadecimal digits,
 * with leading zeros kept.
 */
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

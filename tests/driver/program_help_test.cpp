#include "driver/program_help.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramAnswer, OnlyTheExactWords) {
  const auto help = ProgramAnswer(std::string("--help"), "1.2.3");
  ASSERT_TRUE(help.has_value());
  EXPECT_EQ(help->rfind("usage: oskiver F:SENDER I:DATABASE\n", 0), 0u);
  EXPECT_EQ(ProgramAnswer(std::string("--version"), "1.2.3"), "oskiver 1.2.3\n");
  for (const char* other : {"--HELP", "-h", " --help", "--help ", "--versions", ""}) {
    EXPECT_FALSE(ProgramAnswer(std::string(other), "1.2.3").has_value()) << other;
  }
  EXPECT_FALSE(ProgramAnswer(std::nullopt, "1.2.3").has_value());
}

}  // namespace

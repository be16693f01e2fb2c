#include "console/number_text.h"

#include <gtest/gtest.h>

namespace {

/// An integer and the text it is shown as.
struct NumberCase {
  std::int16_t value;
  const char* text;
};

TEST(NumberText, SignDigitsAndTrailingBlank) {
  const NumberCase cases[] = {
      {0, " 0 "},
      {7, " 7 "},
      {-4, "-4 "},
      {32767, " 32767 "},
      {-32768, "-32768 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text) << "value " << c.value;
  }
}

}  // namespace

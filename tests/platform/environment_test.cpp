#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

/// A value of an environment variable, or none for a variable not set, and
/// whether the run takes it as the convention asks.
struct SettingCase {
  const char* value;
  bool taken;
};

/// Sets `name` to the case's value, or unsets it, for one check.
void SetOrUnset(const char* name, const char* value) {
#ifdef _WIN32
  // The process's own environment, where Windows keeps an empty value too
  // (the C runtime's putenv would remove the variable instead).
  if (value) {
    ASSERT_TRUE(SetEnvironmentVariableA(name, value));
  } else {
    SetEnvironmentVariableA(name, nullptr);
    ASSERT_EQ(GetEnvironmentVariableA(name, nullptr, 0), 0u);
  }
#else
  if (value) {
    ASSERT_EQ(setenv(name, value, 1), 0);
  } else {
    ASSERT_EQ(unsetenv(name), 0);
  }
#endif
}

TEST(NoColourAsked, AnyValueButTheEmptyOne) {
  const SettingCase kCases[] = {
      {nullptr, false}, {"", false}, {"1", true}, {"0", true}, {"no", true}, {" ", true},
  };
  for (const SettingCase& c : kCases) {
    SetOrUnset("NO_COLOR", c.value);
    EXPECT_EQ(NoColourAsked(), c.taken) << (c.value ? c.value : "(not set)");
  }
  SetOrUnset("NO_COLOR", nullptr);
}

TEST(DumbTerminalNamed, OnlyTheNameDumb) {
  const char* before = std::getenv("TERM");
  const std::string term_before = before ? before : "";
  const SettingCase kCases[] = {
      {nullptr, false}, {"", false},       {"dumb", true},   {"DUMB", false},
      {"dumb ", false}, {"xterm", false},  {"emacs", false}, {"tmux-256color", false},
  };
  for (const SettingCase& c : kCases) {
    SetOrUnset("TERM", c.value);
    EXPECT_EQ(DumbTerminalNamed(), c.taken) << (c.value ? c.value : "(not set)");
  }
  SetOrUnset("TERM", before ? term_before.c_str() : nullptr);
}

}  // namespace

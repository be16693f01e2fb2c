#include "files/dos_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_error.h"

namespace {

/// A name and what the name rules make of it: an error number, or the device
/// flag, the root flag and the path parts.
struct NameCase {
  std::string name;
  int error;  ///< 0 when the name passes
  bool device;
  bool from_root;
  std::vector<std::string> parts;
};

constexpr int kBadName = NumberOf(Failure::BadFileName);
constexpr int kEmptyName = NumberOf(Failure::BadFileNameOrNumber);
constexpr int kBadMode = NumberOf(Failure::BadFileMode);
constexpr int kUnavailable = NumberOf(Failure::DeviceUnavailable);

const NameCase kCases[] = {
    {"MSGS.DAT", 0, false, false, {"MSGS.DAT"}},
    {"A.DAT X", 0, false, false, {"A.DAT"}},
    {"A.DAT  ", 0, false, false, {"A.DAT"}},
    {"A.DAT I:B.DAT", kBadName, false, false, {}},
    {"ABCDEFGHIJK", 0, false, false, {"ABCDEFGH.IJK"}},
    {"ABCDEFGHIJ.DAT", kBadName, false, false, {}},
    {"MESSAGES.TEXT", 0, false, false, {"MESSAGES.TEX"}},
    {"A.B.C", kBadName, false, false, {}},
    {"*.DAT", kBadName, false, false, {}},
    {"A?B", kBadName, false, false, {}},
    {std::string("A\x01") + "B.DAT", kBadName, false, false, {}},
    {"", kEmptyName, false, false, {}},
    {"KYBD:", kBadMode, false, false, {}},
    {"cons:", kBadMode, false, false, {}},
    {"PIPE:", kUnavailable, false, false, {}},
    {"COM1:", kUnavailable, false, false, {}},
    {"SCRN:", 0, true, false, {}},
    {"scrn:X", 0, true, false, {}},
    {"LPT1:", 0, true, false, {}},
    {"LPT1: BIN", 0, true, false, {}},
    {"lpt3: bin  ", 0, true, false, {}},
    {"LPT2:X", kBadName, false, false, {}},
    {"C:MSGS.DAT", kUnavailable, false, false, {}},
    {"\\GAMES\\TW\\MSGS.DAT", 0, false, true, {"GAMES", "TW", "MSGS.DAT"}},
    {"games/tw/msgs.dat", 0, false, false, {"games", "tw", "msgs.dat"}},
    {"GAMES\\\\MSGS.DAT", 0, false, false, {"GAMES", "MSGS.DAT"}},
    {"GAMES\\", kBadName, false, false, {}},
    {"GAMES\\  ", kBadName, false, false, {}},
    {"..\\MSGS.DAT", 0, false, false, {"..", "MSGS.DAT"}},
    {"TRADEWARS GAME\\MSGS.DAT", 0, false, false, {"TRADEWARS GAME", "MSGS.DAT"}},
    {"A .DAT", 0, false, false, {"A.DAT"}},
    {"AB CD.DAT", 0, false, false, {"AB CD.DAT"}},
    {"A.", 0, false, false, {"A"}},
};

TEST(ParseDosName, AppliesTheNameRules) {
  for (const NameCase& c : kCases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    if (c.error != 0) {
      try {
        ParseDosName(c.name);
        ADD_FAILURE() << "no failure";
      } catch (const RunError& e) {
        EXPECT_EQ(e.number, c.error);
      }
      continue;
    }
    const DosName parsed = ParseDosName(c.name);
    EXPECT_EQ(parsed.device, c.device);
    EXPECT_EQ(parsed.from_root, c.from_root);
    EXPECT_EQ(parsed.parts, c.parts);
  }
}

TEST(ParseDosName, RefusesEveryForbiddenCharacter) {
  for (char c : std::string("\"+,:;<=>[]|*?")) {
    SCOPED_TRACE(std::string("character ") + c);
    try {
      ParseDosName(std::string("AB") + c + ".DAT");
      ADD_FAILURE() << "no failure";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, kBadName);
    }
  }
}

}  // namespace

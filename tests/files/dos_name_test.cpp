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

/// A name on a host with drive letters: an error number, or the drive, the
/// root flag and the path parts.
struct DriveCase {
  std::string name;
  int error;  ///< 0 when the name passes
  char drive;
  bool from_root;
  std::vector<std::string> parts;
};

const DriveCase kDriveCases[] = {
    {"D:\\BBS\\MSGS.DAT", 0, 'D', true, {"BBS", "MSGS.DAT"}},
    {"d:msgs.dat", 0, 'D', false, {"msgs.dat"}},
    {"Q:/GAME/TW/", kBadName, 0, false, {}},
    {"D:", kBadName, 0, false, {}},
    {"D:A<B.DAT", kBadName, 0, false, {}},
    {"D:E:MSGS.DAT", kBadName, 0, false, {}},
    {"D:ABCDEFGHIJ.DAT", kBadName, 0, false, {}},
    {"MSGS.DAT", 0, 0, false, {"MSGS.DAT"}},
    {"1:MSGS.DAT", kBadName, 0, false, {}},
    {"SCRN:", 0, 0, false, {}},
};

TEST(ParseDosName, TakesTheDriveWhereTheHostHasDrives) {
  for (const DriveCase& c : kDriveCases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    if (c.error != 0) {
      try {
        ParseDosName(c.name, true);
        ADD_FAILURE() << "no failure";
      } catch (const RunError& e) {
        EXPECT_EQ(e.number, c.error);
      }
      continue;
    }
    const DosName parsed = ParseDosName(c.name, true);
    EXPECT_EQ(parsed.drive, c.drive);
    EXPECT_EQ(parsed.from_root, c.from_root);
    EXPECT_EQ(parsed.parts, c.parts);
  }
}

TEST(ParseDosName, KnowsNoDriveWhereTheHostHasNone) {
  for (const char* name : {"D:\\BBS\\MSGS.DAT", "d:msgs.dat", "D:", "D:A<B.DAT"}) {
    SCOPED_TRACE(name);
    try {
      ParseDosName(name, false);
      ADD_FAILURE() << "no failure";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number, kUnavailable);
    }
  }
}

}  // namespace

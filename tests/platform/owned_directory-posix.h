#pragma once
// What the tests of the switch to a directory's owner start from: a
// scripted table whose process is the superuser, a user database of the
// test's own, and a real directory that belongs to another user than the
// superuser.  Nothing here changes the test process's identity.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/scripted_calls-posix.h"

namespace owned {

/// The user a directory is given to when the tests run as root; a test run
/// by another user keeps its own directories, which are that user's.
inline constexpr uid_t kOwner = 4242;

/// The owner's group and the groups it is a member of, in the test's own
/// user database.
inline constexpr gid_t kOwnerGroup = 4343;
inline const std::vector<gid_t> kOwnerGroups = {20, 4444};

/// The owner of the current directory, given to kOwner first where the
/// test process may (as root); never the superuser.
inline uid_t OwnCurrentDirectory() {
  // Refused to a test run by another user, whose directory stays its own.
  static_cast<void>(::chown(".", kOwner, static_cast<gid_t>(-1)));
  struct stat status{};
  EXPECT_EQ(::stat(".", &status), 0);
  EXPECT_NE(status.st_uid, 0u) << "the test's directory must not be the superuser's";
  return status.st_uid;
}

/// Makes the table's process the superuser, with a user database that
/// knows `owner` as "board" (kOwnerGroup, kOwnerGroups) and root.
inline void ActAsSuperuser(scripted::ScriptedCalls& table, uid_t owner) {
  table.identity.process = scripted::Superuser();
  table.identity.scripted_users = true;
  table.identity.users[0] = scripted::User{"root", 0, {}};
  table.identity.users[owner] = scripted::User{"board", kOwnerGroup, kOwnerGroups};
}

/// The names of the calls that change the process's identity, in order.
inline std::vector<std::string> Changes(const scripted::Script& script) {
  std::vector<std::string> changes;
  for (const scripted::Call& call : script.calls) {
    if (call.name == "setgroups" || call.name == "setresgid" || call.name == "setresuid" ||
        call.name == "setuid") {
      changes.push_back(call.name + " " + call.what);
    }
  }
  return changes;
}

}  // namespace owned

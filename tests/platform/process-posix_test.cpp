// The switch of a run by root to the identity of the game directory's
// owner, on the scripted table: the process is the table's superuser, the
// user database the test's own, the directory a real one of another user.
// The test process's own identity is never asked to change.
#include <linux/capability.h>
#include <sys/prctl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host_file.h"
#include "platform/process.h"
#include "tests/files/scratch_game.h"
#include "tests/platform/owned_directory-posix.h"
#include "tests/platform/scripted_calls-posix.h"

/// The outcome by name in a test's messages.
void PrintTo(OwnerIdentity identity, std::ostream* out) {
  // Indexed by the enumerator's value with no check of the range, so the names must stand in the
  // order of OwnerIdentity, and a new enumerator needs a name here.
  static const char* const kNames[] = {"Kept", "Taken", "Unlisted", "LookupFailed", "Failed"};
  *out << kNames[static_cast<int>(identity)];
}

namespace {

using owned::kOwnerGroup;
using scripted::Call;
using scripted::Error;
using scripted::Fault;
using scripted::Identity;

/// The owner's groups as a switch sets them: its own group, then the others.
std::vector<gid_t> OwnerGroupsSorted() {
  // Sorted because the table's setgroups entry sorts what it stores: 20, 4444 and the added 4343
  // are held as 20, 4343, 4444.
  std::vector<gid_t> groups = owned::kOwnerGroups;
  groups.push_back(kOwnerGroup);
  std::sort(groups.begin(), groups.end());
  return groups;
}

/// The calls that change the identity a clean switch to `owner` makes.
std::vector<std::string> CleanChanges(uid_t owner) {
  // The words keep the order in which setgroups was asked, the owner's group first, unlike the
  // sorted list the table then holds. Groups come before user ids because the capability to set
  // them goes with the last user id of 0. The closing "setuid 0" asks for root back; the table
  // notes the call and then refuses it with EPERM, as no id or capability is left to allow it.
  const std::string gid = std::to_string(kOwnerGroup);
  const std::string uid = std::to_string(owner);
  return {"setgroups 3: 4343 20 4444", "setresgid " + gid + " " + gid + " " + gid,
          "setresuid " + uid + " " + uid + " " + uid, "setuid 0"};
}

/// The place of the first call of `name` in the script, or the calls' count.
std::size_t PlaceOf(const scripted::Script& script, const std::string& name) {
  // A name that was never called gives the calls' count, one past the last valid place, so a
  // caller must compare with the count to tell it from a real place.
  const auto found = std::find_if(script.calls.begin(), script.calls.end(),
                                  [&](const Call& call) { return call.name == name; });
  return static_cast<std::size_t>(found - script.calls.begin());
}

TEST(ActAsDirectoryOwner, TakesTheOwnersUserGroupAndGroupsAndNothingElse) {
  scratch::GameDirectory directory({});
  const uid_t owner = owned::OwnCurrentDirectory();
  scripted::ScriptedCalls table;
  owned::ActAsSuperuser(table, owner);
  table.identity.process.ambient_caps = std::uint64_t{1} << CAP_NET_BIND_SERVICE;

  const OwnerSwitch taken = ActAsDirectoryOwner(".");
  EXPECT_EQ(taken.identity, OwnerIdentity::Taken);
  EXPECT_EQ(taken.owner, owner);
  EXPECT_EQ(taken.refusal, "");
  EXPECT_EQ(owned::Changes(table.script), CleanChanges(owner));
  const Identity& now = table.identity.process;
  EXPECT_EQ(std::vector<uid_t>({now.real_uid, now.effective_uid, now.saved_uid}),
            std::vector<uid_t>(3, owner));
  EXPECT_EQ(std::vector<gid_t>({now.real_gid, now.effective_gid, now.saved_gid}),
            std::vector<gid_t>(3, kOwnerGroup));
  EXPECT_EQ(now.groups, OwnerGroupsSorted());
  EXPECT_EQ(now.effective_caps | now.permitted_caps | now.ambient_caps, 0u);
  // Read back after the switch, and the ambient set cleared before.
  const std::vector<Call> cleared = scripted::CallsNamed(table.script, "prctl");
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].what, "PR_CAP_AMBIENT_CLEAR_ALL");
  for (const char* look : {"getresuid", "getresgid", "getgroups"}) {
    EXPECT_GT(PlaceOf(table.script, look), PlaceOf(table.script, "setresuid")) << look;
    EXPECT_LT(PlaceOf(table.script, look), table.script.calls.size()) << look;
  }
  // The capabilities read before the switch, and read back after it; with
  // no inheritable one there is nothing to clear.
  const std::vector<Call> reads = scripted::CallsNamed(table.script, "capget");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_LT(PlaceOf(table.script, "capget"), PlaceOf(table.script, "setgroups"));
  EXPECT_EQ(table.script.calls.end() - 2 - table.script.calls.begin(),
            std::find_if(table.script.calls.rbegin(), table.script.calls.rend(),
                         [](const Call& call) { return call.name == "capget"; })
                    .base() - 1 - table.script.calls.begin());
  EXPECT_TRUE(scripted::CallsNamed(table.script, "capset").empty());
  EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
}

TEST(ActAsDirectoryOwner, OfAHeldDirectoryAsksNothingAgainAndJudgesItForTheOwner) {
  scratch::GameDirectory directory({});
  const uid_t owner = owned::OwnCurrentDirectory();
  ASSERT_EQ(::chmod(".", 0755), 0);
  {
    scripted::ScriptedCalls table;
    owned::ActAsSuperuser(table, owner);
    host::HeldDirectory held;
    ASSERT_EQ(host::OpenStartDirectory(0, false, held.directory), host::Fault::None);
    // Root's look: another user's directory, whose entries that user can change.
    EXPECT_EQ(held.directory.acting, 0);
    EXPECT_TRUE(held.directory.others_write);
    const std::size_t opened = table.script.calls.size();

    const OwnerSwitch taken = ActAsDirectoryOwner(held.directory);
    EXPECT_EQ(taken.identity, OwnerIdentity::Taken);
    EXPECT_EQ(taken.owner, owner);
    EXPECT_EQ(owned::Changes(table.script), CleanChanges(owner));
    // Neither the acting user nor the directory is asked about again.
    for (std::size_t k = opened; k < table.script.calls.size(); ++k) {
      const std::string& name = table.script.calls[k].name;
      EXPECT_TRUE(name != "geteuid" && name != "fstatat" && name != "fstat" && name != "open" &&
                  name != "openat")
          << name;
    }
    // Judged again for the owner, whose own directory it is.
    EXPECT_EQ(held.directory.acting, owner);
    EXPECT_FALSE(held.directory.others_write);
  }

  // A run by the owner itself keeps its identity and asks nothing more.
  scripted::ScriptedCalls user;
  owned::ActAsSuperuser(user, owner);
  Identity& process = user.identity.process;
  process.real_uid = process.effective_uid = process.saved_uid = owner;
  host::HeldDirectory own;
  ASSERT_EQ(host::OpenStartDirectory(0, false, own.directory), host::Fault::None);
  const std::size_t before = user.script.calls.size();
  EXPECT_EQ(ActAsDirectoryOwner(own.directory).identity, OwnerIdentity::Kept);
  EXPECT_EQ(user.script.calls.size(), before);
  EXPECT_EQ(process.effective_uid, owner);
}

TEST(ActAsDirectoryOwner, ClearsTheInheritableSetThatNoChangeOfIdsClears) {
  // Root started with an inheritable capability (setpriv --inh-caps +chown,
  // or an older container runtime): the kernel keeps that set across
  // setresuid, as the table does.
  scratch::GameDirectory directory({});
  const uid_t owner = owned::OwnCurrentDirectory();
  {
    scripted::ScriptedCalls table;
    owned::ActAsSuperuser(table, owner);
    Identity& process = table.identity.process;
    process.inheritable_caps = std::uint64_t{1} << CAP_CHOWN | std::uint64_t{1} << 40;
    process.ambient_caps = std::uint64_t{1} << CAP_CHOWN;

    const OwnerSwitch taken = ActAsDirectoryOwner(".");
    EXPECT_EQ(taken.identity, OwnerIdentity::Taken);
    EXPECT_EQ(taken.capability, "");
    EXPECT_EQ(taken.refusal, "");
    EXPECT_EQ(process.effective_caps | process.permitted_caps | process.inheritable_caps |
                  process.ambient_caps,
              0u);
    // Cleared before anything of the identity changes.
    ASSERT_EQ(scripted::CallsNamed(table.script, "capset").size(), 1u);
    EXPECT_LT(PlaceOf(table.script, "capset"), PlaceOf(table.script, "setgroups"));
    EXPECT_EQ(owned::Changes(table.script), CleanChanges(owner));
  }

  // The same start where the clearing fails: the switch goes no further.
  scripted::ScriptedCalls refused;
  owned::ActAsSuperuser(refused, owner);
  refused.identity.process.inheritable_caps = std::uint64_t{1} << CAP_CHOWN;
  refused.script.faults.push_back(Fault{"capset", 1, "", EPERM, -1, false});
  EXPECT_EQ(ActAsDirectoryOwner(".").identity, OwnerIdentity::Failed);
  EXPECT_EQ(refused.script.calls.back().name, "capset");
  EXPECT_EQ(owned::Changes(refused.script), std::vector<std::string>{});
  EXPECT_EQ(refused.identity.process.effective_uid, 0u);
}

TEST(ActAsDirectoryOwner, KeepsTheIdentityOfAUserOrInTheSuperusersDirectory) {
  struct Case {
    const char* what;
    uid_t effective_uid;
    const char* path;
    std::vector<std::string> calls;  ///< the calls made, by name
  };
  scratch::GameDirectory directory({});
  const uid_t owner = owned::OwnCurrentDirectory();
  const std::vector<Case> cases = {
      {"a run by another user", 1000, ".", {"geteuid"}},
      {"a run by the owner", owner, ".", {"geteuid"}},
      {"a directory of root's own", 0, "/", {"geteuid", "fstatat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scripted::ScriptedCalls table;
    owned::ActAsSuperuser(table, owner);
    Identity& process = table.identity.process;
    process.real_uid = process.effective_uid = process.saved_uid = c.effective_uid;
    const Identity before = process;
    EXPECT_EQ(ActAsDirectoryOwner(c.path).identity, OwnerIdentity::Kept);
    std::vector<std::string> names;
    for (const Call& call : table.script.calls) names.push_back(call.name);
    EXPECT_EQ(names, c.calls);
    EXPECT_EQ(process.effective_uid, before.effective_uid);
    EXPECT_EQ(process.groups, before.groups);
  }
}

TEST(ActAsDirectoryOwner, RefusesAnOwnerTheUserDatabaseHasNoEntryFor) {
  scratch::GameDirectory directory({});
  const uid_t owner = owned::OwnCurrentDirectory();
  // How the C library says "no such user" (getpwuid(3)): errno 0 from the
  // database itself, or these from a name service that has none.
  const std::vector<Error> none = {{0, "errno 0"}, {ENOENT, "ENOENT"}, {ESRCH, "ESRCH"},
                                   {EBADF, "EBADF"}, {EPERM, "EPERM"}};
  for (const Error& error : none) {
    SCOPED_TRACE(error.name);
    scripted::ScriptedCalls table;
    owned::ActAsSuperuser(table, owner);
    // With the owner erased, the table's getpwuid answers null and leaves errno alone, which is
    // the plain "not found". The other cases set errno through a fault.
    if (error.number == 0) {
      table.identity.users.erase(owner);
    } else {
      table.script.faults.push_back(Fault{"getpwuid", 1, "", error.number, -1, false});
    }
    const OwnerSwitch refused = ActAsDirectoryOwner(".");
    EXPECT_EQ(refused.identity, OwnerIdentity::Unlisted);
    EXPECT_FALSE(refused.Acting());
    EXPECT_EQ(refused.owner, owner);
    EXPECT_EQ(refused.refusal, "the directory's owner, user " + std::to_string(owner) +
                                   ", has no entry in the user database: a run by root cannot "
                                   "act as that user");
    // The refusal comes before any call that changes the identity, so the process is still wholly
    // root and not half switched.
    EXPECT_EQ(owned::Changes(table.script), std::vector<std::string>{});
    EXPECT_EQ(table.identity.process.effective_uid, 0u);
    EXPECT_EQ(table.identity.process.groups, std::vector<gid_t>{0});
  }
}

// The same call fails as in the test above, but with error numbers that do not mean "no such
// user", so the outcome and the message differ. EINTR is among them: the fault is for the first
// lookup only, and the outcome shows that no second one is tried.
TEST(ActAsDirectoryOwner, RefusesAnOwnerWhoseLookupFailed) {
  scratch::GameDirectory directory({});
  const uid_t owner = owned::OwnCurrentDirectory();
  // A directory service out of reach, a process out of descriptors or memory.
  const std::vector<Error> failures = {{EIO, "EIO"}, {ENOMEM, "ENOMEM"}, {EMFILE, "EMFILE"},
                                       {ENFILE, "ENFILE"}, {EINTR, "EINTR"}, {EAGAIN, "EAGAIN"}};
  for (const Error& error : failures) {
    SCOPED_TRACE(error.name);
    scripted::ScriptedCalls table;
    owned::ActAsSuperuser(table, owner);
    table.script.faults.push_back(Fault{"getpwuid", 1, "", error.number, -1, false});
    const OwnerSwitch refused = ActAsDirectoryOwner(".");
    EXPECT_EQ(refused.identity, OwnerIdentity::LookupFailed);
    EXPECT_EQ(refused.lookup, std::strerror(error.number));
    EXPECT_EQ(refused.refusal, "cannot look up user " + std::to_string(owner) +
                                   ", the directory's owner: " + std::strerror(error.number));
    EXPECT_EQ(owned::Changes(table.script), std::vector<std::string>{});
    EXPECT_EQ(table.identity.process.effective_uid, 0u);
  }
}

TEST(ActAsDirectoryOwner, FailsWhenAnyCallOfTheSwitchFails) {
  scratch::GameDirectory directory({});
  const uid_t owner = owned::OwnCurrentDirectory();
  // The calls of a clean switch, each made to fail in turn.
  std::vector<Call> clean;
  {
    scripted::ScriptedCalls table;
    owned::ActAsSuperuser(table, owner);
    ASSERT_EQ(ActAsDirectoryOwner(".").identity, OwnerIdentity::Taken);
    clean = table.script.calls;
  }
  const std::vector<std::string> failing = {"fstatat",   "getgrouplist", "setgroups",
                                            "setresgid", "setresuid", "prctl",        "getresuid",
                                            "getresgid", "getgroups", "capget"};
  std::map<std::string, int> seen;
  int cases = 0;
  for (const Call& call : clean) {
    const int occurrence = ++seen[call.name];
    if (std::find(failing.begin(), failing.end(), call.name) == failing.end()) continue;
    for (const Error& error : std::vector<Error>{{EPERM, "EPERM"}, {EFAULT, "EFAULT"}}) {
      SCOPED_TRACE(call.name + " #" + std::to_string(occurrence) + " " + error.name);
      ++cases;
      scripted::ScriptedCalls table;
      owned::ActAsSuperuser(table, owner);
      table.script.faults.push_back(Fault{call.name, occurrence, "", error.number, -1, false});
      const OwnerSwitch failed = ActAsDirectoryOwner(".");
      EXPECT_EQ(table.script.met, 1);
      EXPECT_EQ(failed.identity, OwnerIdentity::Failed);
      EXPECT_EQ(failed.refusal, "");
      // Nothing is looked at or changed after the call that failed.
      EXPECT_EQ(table.script.calls.back().name, call.name);
      EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
    }
  }
  // getgroups once, capget twice (before the switch and after it).
  EXPECT_EQ(cases, 2 * 11);
  // An old kernel without the ambient set refuses its clearing: nothing to clear.
  scripted::ScriptedCalls table;
  owned::ActAsSuperuser(table, owner);
  table.script.faults.push_back(Fault{"prctl", 1, "", EINVAL, -1, false});
  EXPECT_EQ(ActAsDirectoryOwner(".").identity, OwnerIdentity::Taken);
  EXPECT_EQ(table.script.met, 1);
}

TEST(ActAsDirectoryOwner, FailsWhenTheHostShowsOtherIdsGroupsOrACapability) {
  scratch::GameDirectory directory({});
  const uid_t owner = owned::OwnCurrentDirectory();
  struct Case {
    const char* what;
    std::function<void(Identity&)> left;  ///< what the host leaves after each change
    std::string capability;               ///< the capability named, if one is left
  };
  const std::vector<Case> cases = {
      {"the saved user id still root's", [](Identity& i) { i.saved_uid = 0; }, ""},
      {"another real user id", [](Identity& i) { i.real_uid = 1; }, ""},
      {"the saved group root's", [](Identity& i) { i.saved_gid = 0; }, ""},
      {"another effective group", [](Identity& i) { i.effective_gid = 1; }, ""},
      {"root's group left among the groups",
       [](Identity& i) { i.groups.insert(i.groups.begin(), 0); }, ""},
      {"a group missing", [](Identity& i) { if (!i.groups.empty()) i.groups.pop_back(); }, ""},
      {"an effective capability", [](Identity& i) { i.effective_caps |= 1u << CAP_DAC_OVERRIDE; },
       "cap_dac_override (effective)"},
      {"a permitted capability", [](Identity& i) { i.permitted_caps = 1u << CAP_SETUID; },
       "cap_setuid (permitted)"},
      {"an inheritable capability the host gives back",
       [](Identity& i) { i.inheritable_caps = 1u << CAP_CHOWN | 1u << CAP_KILL; },
       "cap_chown (inheritable)"},
      {"a capability in two sets",
       [](Identity& i) { i.permitted_caps = i.inheritable_caps = 1u << CAP_FOWNER; },
       "cap_fowner (permitted, inheritable)"},
      {"a permitted capability of the second word",
       [](Identity& i) { i.permitted_caps = std::uint64_t{1} << 40; },
       "cap_checkpoint_restore (permitted)"},
      {"a capability this table of names does not know",
       [](Identity& i) { i.permitted_caps = std::uint64_t{1} << 62; }, "capability 62 (permitted)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scripted::ScriptedCalls table;
    owned::ActAsSuperuser(table, owner);
    table.identity.after_change = c.left;
    const OwnerSwitch failed = ActAsDirectoryOwner(".");
    EXPECT_EQ(failed.identity, OwnerIdentity::Failed);
    EXPECT_EQ(failed.capability, c.capability);
    EXPECT_EQ(failed.refusal,
              c.capability.empty()
                  ? ""
                  : "the switch to user " + std::to_string(owner) +
                        ", the directory's owner, leaves the capability " + c.capability +
                        " held: a run by root goes on with none");
    // Refused before the last call, the way back to root that must fail.
    EXPECT_TRUE(scripted::CallsNamed(table.script, "setuid").empty());
  }
}

TEST(GroupsOfUser, TheUsersOwnGroupAndEveryOtherHoweverMany) {
  scripted::ScriptedCalls table;
  // Set by hand, without ActAsSuperuser, as a lookup in the user database depends on no identity
  // of the process.
  table.identity.scripted_users = true;
  std::vector<gid_t> many;
  for (gid_t k = 0; k < 40; ++k) many.push_back(5000 + k);
  table.identity.users[4242] = scripted::User{"board", 4343, many};
  const UserGroups user = GroupsOfUser(4242);
  EXPECT_EQ(user.lookup, UserLookup::Found);
  EXPECT_EQ(user.name, "board");
  EXPECT_EQ(user.group, 4343u);
  // The user's own group and the 40 others, 5000 to 5039, with its own in front.
  ASSERT_EQ(user.groups.size(), 41u);
  EXPECT_EQ(user.groups.front(), 4343u);
  EXPECT_EQ(user.groups.back(), 5039u);
  // Asked with room for 32 first, then with the count the library gave.
  EXPECT_EQ(scripted::CallsNamed(table.script, "getgrouplist").size(), 2u);

  // 4343 is the user's group, not a user: the database has the one key 4242.
  EXPECT_EQ(GroupsOfUser(4343).lookup, UserLookup::NoEntry);
  table.script.faults.push_back(Fault{"getgrouplist", 0, "board", EINVAL, -1, false});
  const UserGroups unlisted = GroupsOfUser(4242);
  // The user's entry is found here, so this outcome is told apart from NoEntry, and no partial
  // list of groups is handed out.
  EXPECT_EQ(unlisted.lookup, UserLookup::GroupsFailed);
  EXPECT_TRUE(unlisted.groups.empty());
}

}  // namespace

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#ifdef __linux__
#include <linux/capability.h>
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/stream_guard-posix.h"
#include "platform/system_calls-posix.h"

namespace {

/// Which of the three standard streams are closed, bit n for descriptor n.
/// One poll that waits for nothing asks all three: a descriptor that is not
/// open comes back marked invalid.  Where the poll itself fails, each is
/// asked on its own.
unsigned ClosedStandardStreams() {
  pollfd streams[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool polled = host::sys.poll(streams, 3, 0) >= 0;
  unsigned closed = 0;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    const bool gone = polled ? (streams[fd].revents & POLLNVAL) != 0
                             : host::sys.fcntl(fd, F_GETFD) == -1;
    if (gone) closed |= 1u << fd;
  }
  return closed;
}

}  // namespace

bool PrepareProcess() {
  bool fit = true;
  const unsigned closed = ClosedStandardStreams();
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if ((closed & (1u << fd)) == 0) continue;
    // The lowest free descriptor is the closed one, or a lower one that the
    // loop has just filled: the one open that gives out a standard stream's
    // number on purpose.  Read-only, the output streams too: a write to a
    // stream that was closed fails as it did, and is not swallowed.
    const int null = host::sys.open("/dev/null", O_RDONLY);
    if (null < 0) {
      fit = false;
    } else if (null != fd) {
      if (host::sys.dup2(null, fd) != fd) fit = false;
      host::sys.close(null);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  return fit;
}

UserGroups GroupsOfUser(uid_t uid) {
  UserGroups user;
  errno = 0;
  const passwd* entry = host::sys.getpwuid(uid);
  if (!entry) {
    // No entry comes back as errno 0, or as one of the numbers the C
    // library gives for a name service that simply has none; any other is
    // a lookup that could not be made.
    const int error = errno;
    const bool none = error == 0 || error == ENOENT || error == ESRCH || error == EBADF ||
                      error == EPERM;
    user.lookup = none ? UserLookup::NoEntry : UserLookup::EntryFailed;
    user.error = none ? 0 : error;
    return user;
  }
  // The entry lives in the C library's own buffer until the next lookup.
  user.name = entry->pw_name ? entry->pw_name : "";
  user.group = entry->pw_gid;
  int count = 32;
  for (;;) {
    user.groups.assign(static_cast<std::size_t>(count), 0);
    int got = count;
    errno = 0;
    if (host::sys.getgrouplist(user.name.c_str(), user.group, user.groups.data(), &got) >= 0) {
      user.groups.resize(static_cast<std::size_t>(got));
      break;
    }
    if (got <= count) {
      user.lookup = UserLookup::GroupsFailed;
      user.error = errno != 0 ? errno : EINVAL;
      user.groups.clear();
      return user;
    }
    count = got;
  }
  if (user.groups.empty()) user.groups.push_back(user.group);
  user.lookup = UserLookup::Found;
  return user;
}

namespace {

/// True when the process's real, effective and saved ids are `uid` and
/// `gid` and its supplementary groups exactly `groups`: what the host shows
/// after the switch, not what was asked of it.
bool IsExactly(uid_t uid, gid_t gid, std::vector<gid_t> groups) {
  uid_t real = 0;
  uid_t effective = 0;
  uid_t saved = 0;
  if (host::sys.getresuid(&real, &effective, &saved) != 0) return false;
  if (real != uid || effective != uid || saved != uid) return false;
  gid_t real_group = 0;
  gid_t effective_group = 0;
  gid_t saved_group = 0;
  if (host::sys.getresgid(&real_group, &effective_group, &saved_group) != 0) return false;
  if (real_group != gid || effective_group != gid || saved_group != gid) return false;
  // The groups asked once, with room for one more than the owner's: a list
  // longer than that is refused by the host, and is no exact one either.
  std::vector<gid_t> held(groups.size() + 1, 0);
  const int listed = host::sys.getgroups(static_cast<int>(held.size()), held.data());
  if (listed < 0) return false;
  held.resize(static_cast<std::size_t>(listed));
  // The kernel keeps the list in an order of its own.
  std::sort(held.begin(), held.end());
  std::sort(groups.begin(), groups.end());
  return held == groups;
}

#ifdef __linux__
/// The capabilities' names by number, as capabilities(7) gives them.
constexpr const char* kCapabilityNames[] = {
    "cap_chown",           "cap_dac_override",     "cap_dac_read_search", "cap_fowner",
    "cap_fsetid",          "cap_kill",             "cap_setgid",          "cap_setuid",
    "cap_setpcap",         "cap_linux_immutable",  "cap_net_bind_service", "cap_net_broadcast",
    "cap_net_admin",       "cap_net_raw",          "cap_ipc_lock",        "cap_ipc_owner",
    "cap_sys_module",      "cap_sys_rawio",        "cap_sys_chroot",      "cap_sys_ptrace",
    "cap_sys_pacct",       "cap_sys_admin",        "cap_sys_boot",        "cap_sys_nice",
    "cap_sys_resource",    "cap_sys_time",         "cap_sys_tty_config",  "cap_mknod",
    "cap_lease",           "cap_audit_write",      "cap_audit_control",   "cap_setfcap",
    "cap_mac_override",    "cap_mac_admin",        "cap_syslog",          "cap_wake_alarm",
    "cap_block_suspend",   "cap_audit_read",       "cap_perfmon",         "cap_bpf",
    "cap_checkpoint_restore",
};

/// The process's three capability sets, as the kernel's two words each.
using CapabilitySets = __user_cap_data_struct[_LINUX_CAPABILITY_U32S_3];

bool ReadCapabilities(CapabilitySets& sets) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return host::sys.capget(&header, sets) == 0;
}

/// Empties the inheritable set, which no change of user ids touches (the
/// kernel keeps it across setresuid): a capability there would pass to a
/// program the process starts.  The other two sets are left as they are;
/// a process may always give up what it holds.  Nothing is asked of the
/// kernel when the set is empty already.
bool ClearInheritable() {
  CapabilitySets sets{};
  if (!ReadCapabilities(sets)) return false;
  bool any = false;
  for (__user_cap_data_struct& set : sets) {
    any = any || set.inheritable != 0;
    set.inheritable = 0;
  }
  if (!any) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return host::sys.capset(&header, sets) == 0;
}

/// The lowest capability the process holds in any set, named, with the sets
/// that hold it ("cap_chown (inheritable)"); empty when it holds none.
/// False when the sets cannot be read.
bool CapabilityLeft(std::string& left) {
  left.clear();
  CapabilitySets sets{};
  if (!ReadCapabilities(sets)) return false;
  for (int number = 0; number < 32 * _LINUX_CAPABILITY_U32S_3; ++number) {
    const __user_cap_data_struct& word = sets[number / 32];
    const std::uint32_t bit = std::uint32_t{1} << (number % 32);
    std::string held;
    for (const auto& [set, name] : {std::pair{word.effective, "effective"},
                                    std::pair{word.permitted, "permitted"},
                                    std::pair{word.inheritable, "inheritable"}}) {
      if ((set & bit) != 0) held += std::string(held.empty() ? "" : ", ") + name;
    }
    if (held.empty()) continue;
    const auto known = static_cast<std::size_t>(number);
    left = (known < std::size(kCapabilityNames) ? std::string(kCapabilityNames[known])
                                                : "capability " + std::to_string(number)) +
           " (" + held + ")";
    return true;
  }
  return true;
}
#endif

/// Takes the identity of `uid`, the directory's owner, who is not root, as
/// ActAsDirectoryOwner tells.
OwnerSwitch TakeOwnersIdentity(OwnerSwitch result, uid_t uid) {
  result.owner = static_cast<std::uint32_t>(uid);

  // The owner's own group and groups, from the user database alone: an
  // owner it does not know has none to take, and the directory's group
  // (root's, after a chown by number) is no stand-in for them.
  const UserGroups user = GroupsOfUser(uid);
  const std::string who = "user " + std::to_string(uid);
  switch (user.lookup) {
    case UserLookup::Found: break;
    case UserLookup::NoEntry:
      result.identity = OwnerIdentity::Unlisted;
      result.refusal = "the directory's owner, " + who +
                       ", has no entry in the user database: a run by root cannot act as that user";
      return result;
    case UserLookup::EntryFailed:
      result.identity = OwnerIdentity::LookupFailed;
      result.lookup = std::strerror(user.error);
      result.refusal = "cannot look up " + who + ", the directory's owner: " + result.lookup;
      return result;
    case UserLookup::GroupsFailed: return result;
  }
  const gid_t gid = user.group;
#ifdef __linux__
  if (!ClearInheritable()) return result;
#endif
  if (host::sys.setgroups(user.groups.size(), user.groups.data()) != 0) return result;
  if (host::sys.setresgid(gid, gid, gid) != 0) return result;
  if (host::sys.setresuid(uid, uid, uid) != 0) return result;
#ifdef __linux__
  // No capability may pass to what the process might start; a kernel
  // older than the ambient set has none to clear.
  if (host::sys.prctl(PR_CAP_AMBIENT, static_cast<unsigned long>(PR_CAP_AMBIENT_CLEAR_ALL), 0UL,
                      0UL, 0UL) != 0 &&
      errno != EINVAL) {
    return result;
  }
#endif
  if (!IsExactly(uid, gid, user.groups)) return result;
#ifdef __linux__
  // No capability may be left, in any set: with one the process could
  // still pass a check the owner would not.
  std::string left;
  if (!CapabilityLeft(left)) return result;
  if (!left.empty()) {
    result.capability = left;
    result.refusal = "the switch to " + who + ", the directory's owner, leaves the capability " +
                     left + " held: a run by root goes on with none";
    return result;
  }
#endif
  // The superuser must be out of reach for good: a way back would let a
  // planted file be opened as root after all.
  if (host::sys.setuid(0) == 0) return result;
  result.identity = OwnerIdentity::Taken;
  return result;
}

}  // namespace

OwnerSwitch ActAsDirectoryOwner(host::Directory& directory) {
  OwnerSwitch result;
  // The acting user and the owner as the directory was opened and looked
  // at: nothing is asked again.
  if (directory.acting != 0) {
    result.identity = OwnerIdentity::Kept;
    return result;
  }
  result.seen = true;
  if (directory.owner == 0) {
    result.identity = OwnerIdentity::Kept;
    return result;
  }
  result = TakeOwnersIdentity(result, static_cast<uid_t>(directory.owner));
  if (result.identity == OwnerIdentity::Taken) host::ActAs(directory, directory.owner);
  return result;
}

OwnerSwitch ActAsDirectoryOwner(const std::string& path) {
  OwnerSwitch result;
  if (host::sys.geteuid() != 0) {
    result.identity = OwnerIdentity::Kept;
    return result;
  }
  // The directory itself is looked at, through a link if it is one: the
  // user who can change what is in it is the one the files are trusted as.
  struct stat status{};
  if (host::sys.fstatat(AT_FDCWD, path.c_str(), &status, 0) != 0) {
    result.lookup = std::strerror(errno);
    return result;
  }
  if (!S_ISDIR(status.st_mode)) {
    result.lookup = std::strerror(ENOTDIR);
    return result;
  }
  result.seen = true;
  if (status.st_uid == 0) {
    result.identity = OwnerIdentity::Kept;
    return result;
  }
  return TakeOwnersIdentity(result, status.st_uid);
}

bool ActsAsSuperuser() { return host::sys.geteuid() == 0; }

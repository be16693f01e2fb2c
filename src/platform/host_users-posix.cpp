#include <sys/stat.h>

#include "common/shown_name.h"
#include "platform/descriptor-posix.h"
#include "platform/host_users.h"
#include "platform/process.h"
#include "platform/system_calls-posix.h"

using host::Fd;
using host::sys;

std::optional<HostUser> ProcessUser() {
  return UserOfId(static_cast<std::uint32_t>(sys.geteuid()));
}

std::optional<HostUser> OwnerOf(const host::Directory& directory) {
  struct stat status{};
  if (sys.fstatat(Fd(directory), ".", &status, 0) != 0) return std::nullopt;
  return UserOfId(static_cast<std::uint32_t>(status.st_uid));
}

HostUser UserOfId(std::uint32_t id) {
  HostUser user;
  user.id = id;
  const UserGroups known = GroupsOfUser(static_cast<uid_t>(id));
  user.known = known.lookup == UserLookup::Found;
  user.name = known.name.empty() ? std::to_string(id) : ShownName(known.name);
  return user;
}

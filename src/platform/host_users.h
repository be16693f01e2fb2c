#pragma once
// The users of the host as check and oskiver-db's commands name them: the
// one the process acts as, a directory's owner, and a user by number.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host_file.h"

/// A user of the host.
struct HostUser {
  std::uint32_t id = 0;
  std::string name;   ///< the number in decimal for a user without a name
  bool known = true;  ///< in the user database, with its groups: a run by root can act as it
};

/// The superuser's number.
inline constexpr std::uint32_t kSuperuser = 0;

/// The user the process acts as; nothing on a host whose files have no
/// owning users of this kind (Windows).
std::optional<HostUser> ProcessUser();

/// The user who owns `directory` itself; nothing where ProcessUser gives
/// nothing.
std::optional<HostUser> OwnerOf(const host::Directory& directory);

/// The user of a number, with its name where the host knows one, looked up
/// as a run by root looks up the owner it acts as.
HostUser UserOfId(std::uint32_t id);

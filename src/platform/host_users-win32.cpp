// Windows files have no owning user of the kind a run could act as: a run
// works as whoever starts it, so the owners are not looked at.
#include <string>

#include "platform/host_users.h"

std::optional<HostUser> ProcessUser() { return std::nullopt; }

std::optional<HostUser> OwnerOf(const host::Directory&) { return std::nullopt; }

HostUser UserOfId(std::uint32_t id) { return HostUser{id, std::to_string(id)}; }

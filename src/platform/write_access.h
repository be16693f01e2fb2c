#pragma once
// Whether a user may write a file of a directory, or make new ones there,
// asked without opening anything for writing (check).
#include <optional>
#include <string>

#include "platform/host_file.h"
#include "platform/host_users.h"

/// Whether a file can be written.
enum class WriteAccess { Granted, Denied, ReadOnlyDisk };

/// Whether `user` may write the entry `name` of `directory`, or, for ".",
/// make new files in the directory; without a user, the process itself, as
/// the host decides for it.  Where the host has no owning users the file's
/// read-only mark and the disk decide.
WriteAccess MayWrite(const host::Directory& directory, const std::string& name,
                     const std::optional<HostUser>& user);

#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

/// The name of the kernel's own file system (procfs, sysfs and their kin)
/// that a statfs answer's type `magic` names; nothing for any other.  Their
/// files tell the state of the system or change it and hold no records,
/// though they call themselves regular files (mostly of size 0).
std::optional<std::string_view> KernelFileSystem(std::uint32_t magic);

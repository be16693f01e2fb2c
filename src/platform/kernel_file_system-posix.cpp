#include "platform/kernel_file_system-posix.h"

namespace {

/// A file system of the kernel's and its name.
struct Known {
  std::uint32_t magic;
  std::string_view name;
};

// The magic numbers of linux/magic.h, written out: the programs need no
// kernel headers to be built.
constexpr Known kKernels[] = {
    {0x9fa0, "procfs"},          {0x62656572, "sysfs"},      {0x64626720, "debugfs"},
    {0x74726163, "tracefs"},     {0x73636673, "securityfs"}, {0xf97cff8c, "selinuxfs"},
    {0x27e0eb, "cgroup"},        {0x63677270, "cgroup2"},    {0xcafe4a11, "bpf"},
    {0xde5e81e4, "efivarfs"},    {0x6165676c, "pstore"},     {0x42494e4d, "binfmt_misc"},
    {0x62656570, "configfs"},
};

}  // namespace

std::optional<std::string_view> KernelFileSystem(std::uint32_t magic) {
  for (const Known& known : kKernels) {
    if (known.magic == magic) return known.name;
  }
  return std::nullopt;
}

#pragma once
// The kernel's table of mounts (Linux: /proc/self/mountinfo) read as text:
// which mount a directory lies on, and the type and source of its file
// system.  Nothing here calls the host: the text is read elsewhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// One line of the mount table.
struct MountEntry {
  std::uint64_t id = 0;     ///< the mount's number, as statx gives it (STATX_MNT_ID)
  std::uint32_t major = 0;  ///< the file system's device, as a file's st_dev names it
  std::uint32_t minor = 0;
  std::string root;         ///< the directory of the file system mounted there ("/": all of it)
  std::string mount_point;
  std::string type;         ///< "ext4", "nfs4", "fuse.glusterfs", ...
  std::string source;       ///< what is mounted: "server:/export", "/dev/sda1", ...
  std::string options;      ///< the mount's options, then the file system's, comma separated
};

/// The entry of one line of the table (its paths unescaped: "\040" is a
/// blank); nothing for a line of another form.
std::optional<MountEntry> MountEntryOfLine(std::string_view line);

/// The mount of `table` that a directory lies on: the one of number `id`
/// where the kernel gave it and the table holds it, otherwise the last one
/// of the device major:minor (a mount over another comes after it).  Every
/// mount of one device shows the same file system, its type and source.
std::optional<MountEntry> FindMount(std::string_view table, std::optional<std::uint64_t> id,
                                    std::uint32_t major, std::uint32_t minor);

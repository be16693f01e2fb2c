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

/// True when the absolute path `path` lies under `mount_point`: the mount
/// point itself or a path below it, whole names compared ("/srv/tw" holds
/// "/srv/tw/game", not "/srv/tw2").
bool LiesUnder(std::string_view path, std::string_view mount_point);

/// The mount of `table` that a directory lies on: the one of number `id`
/// where the kernel gave it and the table holds it; otherwise, among the
/// mounts of the device major:minor, the one with the longest mount point
/// that `path`, the directory's real path, lies under, the last of those on
/// one point (the one mounted over the others).  A bind mount of the same
/// file system elsewhere (/run/netns) is not the directory's.  Nothing where
/// no mount of the table holds the directory: a chroot or a container whose
/// root is no mount of its own, or a path that is not known (empty).
std::optional<MountEntry> FindMount(std::string_view table, std::optional<std::uint64_t> id,
                                    std::uint32_t major, std::uint32_t minor,
                                    std::string_view path);

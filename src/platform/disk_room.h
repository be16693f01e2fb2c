#pragma once
// The room left on a directory's disk, and the disk a file takes up, for
// check's finding of the room a post needs.
#include <cstdint>
#include <optional>

#include "platform/host_file.h"

/// The room left on a directory's file system, as its host tells it.
struct DiskRoom {
  std::uint64_t unit = 0;        ///< the bytes of a block, the unit a file grows by
  std::uint64_t free_bytes = 0;  ///< what the acting user may still take, in whole blocks
  /// New files that can still be made (free inodes); nothing where the file
  /// system counts none (Windows).
  std::optional<std::uint64_t> free_files;
};

/// The room on the file system of `directory` for the user the process acts
/// as (on POSIX the superuser takes the blocks and inodes kept for it too);
/// nothing where the host cannot tell or the file system counts no blocks.
/// On Windows `directory` is the current one.
std::optional<DiskRoom> RoomOn(const host::Directory& directory);

/// The bytes of disk the open file takes up (its allocated blocks); nothing
/// where the host cannot tell.
std::optional<std::int64_t> AllocatedSizeOf(host::File file);

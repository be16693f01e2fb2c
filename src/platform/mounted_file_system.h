#pragma once
// The file system a directory lies on, as the host names it (check).
#include <optional>
#include <string>

#include "platform/gluster_graph.h"
#include "platform/host_file.h"

/// The file system a directory lies on, as the host names it.
struct MountedFileSystem {
  std::string type;         ///< the kernel's name ("ext4", "nfs4", "fuse.glusterfs"), or on
                            ///< Windows "network drive" or "local drive"
  std::string source;       ///< what is mounted there ("server:/export"; Windows: the drive)
  std::string mount_point;  ///< where (Windows: nothing)
  std::string options;      ///< the mount's options and the file system's, comma separated
  /// GlusterFS: the client's active graph, from the root of its mount's
  /// .meta; nothing where that cannot be read.
  std::optional<GlusterGraph> gluster_graph;
};

/// The file system `directory` lies on; nothing where the host cannot tell:
/// no mount it lists holds the directory (a chroot, a container whose root
/// is no mount of its own), or its table of mounts cannot be read.
std::optional<MountedFileSystem> FileSystemOf(const host::Directory& directory);

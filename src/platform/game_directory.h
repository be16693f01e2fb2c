#pragma once
// A look at a game directory and its files that changes nothing, for the
// commands that only look (players, export's reading, check): nothing here
// opens a file for writing, creates one or takes a lock.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_file.h"

/// What a directory entry is, a symbolic link followed.
enum class EntryKind { Regular, Directory, Other, Dangling };

/// One entry of a directory, as a look at it finds it.
struct DirectoryEntry {
  std::string name;    ///< as the host's file calls take it (code page 437 on Windows)
  std::string shown;   ///< for messages: UTF-8, control bytes as '?'
  EntryKind kind = EntryKind::Other;
  bool link = false;   ///< a symbolic link, looked through
  std::int64_t size = 0;
  std::optional<std::uint32_t> owner;  ///< the owning user's number, where the host keeps one
};

/// A user of the host.
struct HostUser {
  std::uint32_t id = 0;
  std::string name;   ///< the number in decimal for a user without a name
  bool known = true;  ///< in the user database, with its groups: a run by root can act as it
};

/// The superuser's number.
inline constexpr std::uint32_t kSuperuser = 0;

/// Makes `path` the current directory; gives the error, or an empty text.
std::string EnterDirectory(const std::string& path);

/// The current directory's full path, for messages.
std::string CurrentDirectoryShown();

/// The entries of `directory` but "." and "..", in byte order of their names;
/// false, with the host's words in `error`, when it cannot be listed.
bool ListEntries(const host::Directory& directory, std::vector<DirectoryEntry>& entries,
                 std::string& error);

/// The user the process acts as; nothing on a host whose files have no
/// owning users of this kind (Windows).
std::optional<HostUser> ProcessUser();

/// The user who owns `directory` itself; nothing where ProcessUser gives
/// nothing.
std::optional<HostUser> OwnerOf(const host::Directory& directory);

/// The user of a number, with its name where the host knows one, looked up
/// as a run by root looks up the owner it acts as.
HostUser UserOfId(std::uint32_t id);

/// Whether a file can be written.
enum class WriteAccess { Granted, Denied, ReadOnlyDisk };

/// Whether `user` may write the entry `name` of `directory`, or, for ".",
/// make new files in the directory; without a user, the process itself, as
/// the host decides for it.  Where the host has no owning users the file's
/// read-only mark and the disk decide.
WriteAccess MayWrite(const host::Directory& directory, const std::string& name,
                     const std::optional<HostUser>& user);

/// A lock that another program holds on a file.
enum class HeldLock { None, Shared, Exclusive };

/// The file system a directory lies on, as the host names it.
struct MountedFileSystem {
  std::string type;         ///< the kernel's name ("ext4", "nfs4", "fuse.glusterfs"), or on
                            ///< Windows "network drive" or "local drive"
  std::string source;       ///< what is mounted there ("server:/export"; Windows: the drive)
  std::string mount_point;  ///< where (Windows: nothing)
  std::string options;      ///< the mount's options and the file system's, comma separated
  /// GlusterFS: whether the client's metadata cache (md-cache) is in its
  /// active graph, from the mount's .meta; nothing where that cannot be read.
  std::optional<bool> metadata_cache;
};

/// The file system `directory` lies on; nothing where the host cannot tell.
std::optional<MountedFileSystem> FileSystemOf(const host::Directory& directory);

/// The lock held elsewhere on the open file right now that a run's lock
/// would wait for: any lock for a run that locks the file exclusively
/// (`exclusive`), otherwise an exclusive one.  Nothing is locked here.
HeldLock LockHeldOn(host::File file, bool exclusive);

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

/// A BSD lock (flock) that a process holds on a file.
struct BsdLock {
  bool exclusive = false;
  std::int64_t process = 0;  ///< its holder, as this process sees it; 0 when unseen
};

/// The BSD lock held on the open file right now, read from the kernel's table
/// of locks (Linux: /proc/locks) without taking one; nothing when none is
/// held or the host keeps no such table (Windows).
std::optional<BsdLock> BsdLockOn(host::File file);

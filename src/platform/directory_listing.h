#pragma once
// The entries of a directory as a look finds them, and the current
// directory entered and named, for the commands that only look (players,
// check) and for oskiver-db's own files: nothing here opens a file.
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

/// Makes `path` the current directory; gives the error, or an empty text.
std::string EnterDirectory(const std::string& path);

/// The current directory's full path, for messages.
std::string CurrentDirectoryShown();

/// The entries of `directory` but "." and "..", in byte order of their names;
/// false, with the host's words in `error`, when it cannot be listed.
bool ListEntries(const host::Directory& directory, std::vector<DirectoryEntry>& entries,
                 std::string& error);

#pragma once
// The kernel's table of the file locks held and waited for (Linux:
// /proc/locks) read as text: which BSD lock (flock) is held on a file.
// Nothing here calls the host: the text is read elsewhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// One line of the lock table.
struct LockEntry {
  std::string kind;        ///< "FLOCK", "POSIX", "OFDLCK", "LEASE", ...
  bool waiting = false;    ///< a lock asked for and waited for ("->"), not held
  bool exclusive = false;  ///< WRITE; READ otherwise
  std::int64_t process = 0;  ///< the holder's process number as the reader sees it; 0 or -1: none
  std::uint32_t major = 0;   ///< the file's device and inode, as its st_dev and st_ino name them
  std::uint32_t minor = 0;
  std::uint64_t inode = 0;
};

/// The entry of one line of the table ("2: FLOCK  ADVISORY  WRITE 1234
/// fe:00:10977211 0 EOF", the device in hexadecimal); nothing for a line of
/// another form.
std::optional<LockEntry> LockEntryOfLine(std::string_view line);

/// The first BSD lock (flock) that `table` holds, not waits for, on the file
/// of device major:minor and inode `inode`; nothing when none.
std::optional<LockEntry> FindHeldFlock(std::string_view table, std::uint32_t major,
                                       std::uint32_t minor, std::uint64_t inode);

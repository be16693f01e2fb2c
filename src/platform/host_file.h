#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

/// The host's file services as the file slot and oskiver-db use them.  Every
/// call gives a Fault: Fault::None when it did what it says, otherwise the
/// kind of refusal the host met, in terms the callers give failures for.  The
/// host's own error numbers stay inside this layer.
namespace host {

/// An open file: a descriptor on POSIX, a handle on Windows; kNoFile when none.
struct File {
  std::intptr_t value = -1;
};

/// No open file.
inline constexpr File kNoFile{};

/// True when `file` holds an open file.
inline bool IsOpen(File file) { return file.value != kNoFile.value; }

/// A directory a path is walked through: a descriptor on POSIX; on Windows
/// the directory's path (files there are opened by full path), value unused.
struct Directory {
  std::intptr_t value = -1;
  std::string path;
};

/// How a file is opened.
enum class Mode { ReadWrite, WriteOnly, ReadOnly, Create };

/// What a host call ran into.
enum class Fault {
  None,
  NotFound,      ///< the file does not exist
  PathNotFound,  ///< a directory of the path is missing or not a directory
  Exists,        ///< a file to be created exists already
  AccessDenied,  ///< refused, but a narrower access may still be granted
  ReadOnlyDisk,  ///< the disk or file system is write-protected
  Sharing,       ///< another process holds the file: a lock or sharing violation
  NameTooLong,   ///< a name or the path is longer than the host takes
  TooManyFiles,  ///< no descriptor or handle left, for the process or the system
  NoDevice,      ///< the device or drive does not exist
  NotReady,      ///< the drive is not ready
  DiskFull,      ///< no room left: disk, quota or file size limit
  DeviceError,   ///< the device failed to read or write
  NoLocks,       ///< the file system keeps no locks
  NotRegular,    ///< a directory, FIFO, device or anything else not a disk file
  Other,         ///< any other refusal
};

/// True where names may start with a drive letter ("D:"): Windows.
extern const bool kDriveLetters;

/// Opens the directory a path starts from: on `drive` (0 for the current
/// drive; a host without drive letters knows no other), its root or its
/// current directory.
Fault OpenStartDirectory(char drive, bool from_root, Directory& out);

/// Opens the directory `name` inside `in`.
Fault OpenDirectory(const Directory& in, const std::string& name, Directory& out);

/// The entry of `in` to use for `name`: the exact spelling when it exists,
/// otherwise the first entry in byte order that matches regardless of letter
/// case; nothing when neither exists.  A listing that fails gives its fault,
/// not "nothing".
Fault FindEntry(const Directory& in, const std::string& name, std::optional<std::string>& found);

/// Opens (or with Mode::Create, creates anew and opens for reading and
/// writing) the file `name` inside `in`, shared with other processes and
/// without blocking on FIFOs or devices.
Fault OpenFile(const Directory& in, const std::string& name, Mode mode, File& out);

/// Fault::None when the open file is a regular disk file, Fault::NotRegular
/// when it is anything else.
Fault CheckRegularFile(File file);

/// Locks the whole file, shared or exclusive, for as long as it is open;
/// waits up to `wait_ms` for a conflicting lock.  Fault::Sharing when the wait
/// ran out; Fault::NoLocks where the file system keeps no locks, the one
/// answer after which a caller goes on without a lock.
Fault LockWholeFile(File file, bool exclusive, int wait_ms);

/// Reads up to `size` bytes at `offset`, as many as the file holds there;
/// `got` is the count read.
Fault ReadAt(File file, std::uint8_t* buffer, std::size_t size, std::int64_t offset,
             std::size_t& got);

/// Writes `size` bytes at `offset` in one write; `put` is the count stored.
Fault WriteAt(File file, const std::uint8_t* buffer, std::size_t size, std::int64_t offset,
              std::size_t& put);

/// Cuts the file to `length` bytes.
Fault Truncate(File file, std::int64_t length);

/// The file's size in bytes.
Fault SizeOf(File file, std::int64_t& size);

/// Closes the file and makes `file` kNoFile; a close that fails (a write the
/// host had not yet stored) gives its fault.  Closing kNoFile does nothing.
Fault Close(File& file);

/// Closes the directory; closing one not open does nothing.
void Close(Directory& directory);

/// An open file owned by its holder: closed, without a check, when the
/// holder goes or takes another; Close(held.file) closes it with one first.
/// Moved, never copied.
struct HeldFile {
  File file;
  HeldFile() = default;
  HeldFile(HeldFile&& other) noexcept : file(std::exchange(other.file, kNoFile)) {}
  HeldFile& operator=(HeldFile&& other) noexcept {
    if (this != &other) {
      Close(file);
      file = std::exchange(other.file, kNoFile);
    }
    return *this;
  }
  ~HeldFile() { Close(file); }
};

/// A directory owned by its holder, closed when the holder goes or takes
/// another.  Moved, never copied.
struct HeldDirectory {
  Directory directory;
  HeldDirectory() = default;
  HeldDirectory(HeldDirectory&& other) noexcept
      : directory(std::exchange(other.directory, Directory{})) {}
  HeldDirectory& operator=(HeldDirectory&& other) noexcept {
    if (this != &other) {
      Close(directory);
      directory = std::exchange(other.directory, Directory{});
    }
    return *this;
  }
  ~HeldDirectory() { Close(directory); }
};

/// The host's own words for the fault the last failing call of this layer
/// met, for messages that name it.
std::string LastFaultText();

}  // namespace host

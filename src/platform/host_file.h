#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/// The host's file services as the file slot uses them.  Every call gives
/// its result or -1, and the host's error number in `error`.
namespace host {

/// How a file is opened.
enum class Mode { ReadWrite, WriteOnly, ReadOnly, Create };

/// A directory to start a path from: the root, or the current directory.
int OpenStartDirectory(bool from_root, int& error);

/// Opens the directory `name` inside `directory`.
int OpenDirectory(int directory, const std::string& name, int& error);

/// The entry of `directory` to use for `name`: the exact spelling when it
/// exists, otherwise the first entry in byte order that matches regardless of
/// letter case; nothing when neither exists.
std::optional<std::string> FindEntry(int directory, const std::string& name);

/// Opens (or with Mode::Create, creates anew and opens for reading and
/// writing) the file `name` inside `directory`, without blocking on FIFOs or
/// devices.
int OpenFile(int directory, const std::string& name, Mode mode, int& error);

/// True when the descriptor is a regular file.
bool IsRegularFile(int fd, int& error);

/// Locks the whole file, shared or exclusive, for as long as it is open;
/// waits up to `wait_ms` for a conflicting lock.  Gives 0, or the error:
/// EAGAIN when the wait ran out.
int LockWholeFile(int fd, bool exclusive, int wait_ms);

/// Reads up to `size` bytes at `offset`, as many as the file holds there.
long ReadAt(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t offset, int& error);

/// Writes `size` bytes at `offset` in one write; gives the count stored.
long WriteAt(int fd, const std::uint8_t* buffer, std::size_t size, std::int64_t offset,
             int& error);

/// Cuts the file to `length` bytes.
int Truncate(int fd, std::int64_t length, int& error);

/// The file's size in bytes.
std::int64_t SizeOf(int fd, int& error);

/// Closes a descriptor.
void CloseHandle(int fd);

}  // namespace host

#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/host_file.h"

/// How long an open waits for another process to let go of the file.
inline constexpr int kLockWaitMs = 5000;

/// The first count of whole records that a file is refused at: the count
/// plus one, as a record number or a pick's range, no longer fits a 16-bit
/// integer.
inline constexpr std::int64_t kRecordCountLimit = 32767;

/// The access an open obtained.
enum class Access { ReadWrite, WriteOnly, ReadOnly };

/// How the open file is shared with other processes for as long as it is
/// open: readers share it, the writer of the game's message file holds it
/// alone.
enum class Sharing { Shared, Exclusive };

/// What an open does with a file that does not exist: the game's message
/// file is created empty, a file the run only reads is never created.
enum class Missing { Create, Fail };

/// The run's one file slot: the open file, the access the open obtained, its
/// record length and the end mark.  At most one file is open at a time; the
/// slot closes what it holds when it goes, without a check (as Abandon).
struct DataFile {
  host::HeldFile handle;    ///< the host's file; none while the slot is free
  bool device = false;      ///< a character device name (SCRN:, LPTn:)
  Access access = Access::ReadWrite;
  int record_length = 1;    ///< 1 for byte access
  bool at_end = false;
  bool written = false;     ///< a write was made since the open
  bool lost_place = false;  ///< the last append's bytes were not found where the file ends
  /// The run's game directory, held for the run, where the names in the
  /// current directory are found; none: the current directory is opened for
  /// each open.  Kept when the slot is freed.
  const host::Directory* game = nullptr;
  std::string name;         ///< the name the file was opened by, for its appends
};

/// Opens `name` in the free slot: the name rules, the case-insensitive
/// lookup, the three attempts, then the lock.  A missing file is created
/// under its 8.3 name as spelled, or with Missing::Fail ends the run with
/// FileNotFound.  Only a disk file is ever opened.
void Open(DataFile& slot, std::string_view name, int record_length, Sharing sharing,
          Missing missing);

/// Reads n bytes at 1-based `position` (in records of the record length);
/// bytes past the end read as zero and set the end mark.
void Read(DataFile& slot, std::int32_t position, std::uint8_t* buffer, std::size_t n);

/// Writes n bytes at 1-based `position` in one write.  A write that stores
/// fewer bytes is taken back (the file is given back the length and the
/// bytes it had before the write) and ends the run with DiskFull.
void Write(DataFile& slot, std::int32_t position, const std::uint8_t* buffer, std::size_t n);

/// Writes n bytes behind the file's last byte as its file system finds it at
/// the write, in one write, for a file seen to end at a record boundary
/// (`seen`, its length read under the lock).  Another machine sharing the
/// file may have grown it since this machine read that length; the bytes
/// still go at the true end.  Gives the 1-based record position they went
/// to, learnt from the file after the write and checked by reading them
/// back there (a file opened for writing only: where its length grew from
/// `seen`), or nothing where that cannot be known for certain.  Bytes that
/// went in behind part of a record are taken off again and written from
/// that record's start, as Write puts them.  A write that stores fewer
/// bytes is taken back by cutting the file back to where they began, which
/// touches nothing before them, and ends the run with DiskFull; where that
/// place is not certain, nothing is cut, and the run says so.
std::optional<std::int32_t> Append(DataFile& slot, std::int64_t seen, const std::uint8_t* buffer,
                                   std::size_t n);

/// True when the last read came back short.
inline bool AtEnd(const DataFile& slot) { return slot.at_end; }

/// The file's length in bytes; a device has none and fails with
/// IllegalFunctionCall.
std::int64_t Length(DataFile& slot);

/// Frees the slot; a free slot stays free.  A file written to is closed
/// with a check: a close that reports written bytes lost ends the run.
void Close(DataFile& slot);

/// Frees the slot at the end of a failed run, without a check: the run has
/// its failure already.
void Abandon(DataFile& slot);

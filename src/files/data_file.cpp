#include "files/data_file.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/run_error.h"
#include "files/file_lookup.h"
#include "files/host_errors.h"

using host::Fault;

void Open(DataFile& slot, std::string_view name, int record_length, Sharing sharing,
          Missing missing) {
  Close(slot);
  // The name rules, the walk to the file's directory and the file's entry
  // there, as oskiver-db check finds them too.
  FileLocation location = LocateFile(name, slot.game);
  slot.record_length = record_length;
  slot.at_end = false;
  if (location.device) {
    slot.device = true;
    slot.access = Access::WriteOnly;
    return;
  }
  const host::Directory& directory = location.Directory();
  const std::string& spelled = location.spelled;
  const std::optional<std::string>& found = location.found;
  std::string file = found.value_or(spelled);

  // Every open below starts from no file: the one that succeeds ends the
  // attempts, and the file is closed however the rest of the open ends.
  Access access = Access::ReadWrite;
  host::HeldFile handle;
  // The first open takes the lookup's look at the entry; every later one
  // looks again.
  Fault fault = host::OpenFile(directory, file, host::Mode::ReadWrite, handle.file, &location.look);
  // A file that is only read is never made: an empty one in its place would
  // let the run go on with nothing to read.  A link that leads nowhere is as
  // missing as no name at all.
  if (fault == Fault::NotFound && missing == Missing::Fail) Raise(Failure::FileNotFound, fault.words);
  if (fault == Fault::NotFound && !found) {
    // A missing file is created empty under its name as spelled; another run
    // may create it at the same moment, and then that file is opened as any
    // existing one.
    fault = host::OpenFile(directory, spelled, host::Mode::Create, handle.file);
    if (fault == Fault::Exists) {
      file = spelled;
      fault = host::OpenFile(directory, file, host::Mode::ReadWrite, handle.file);
    } else if (fault != Fault::None) {
      Raise(host_errors::OfCreate(fault), fault.words);
    }
  }
  // A file the run only reads is read whoever's it is; only the file the run
  // writes must be the acting user's where others can write the directory.
  if (fault == Fault::Untrusted && missing == Missing::Fail &&
      host::OpenFile(directory, file, host::Mode::ReadOnly, handle.file) == Fault::None) {
    fault = Fault::None;
    access = Access::ReadOnly;
  }
  // After a refusal a narrower access may still be granted.
  if (fault == Fault::AccessDenied) {
    access = Access::WriteOnly;
    fault = host::OpenFile(directory, file, host::Mode::WriteOnly, handle.file);
  }
  if (fault == Fault::AccessDenied || fault == Fault::ReadOnlyDisk) {
    // A write-protected file or file system is still read.
    access = Access::ReadOnly;
    fault = host::OpenFile(directory, file, host::Mode::ReadOnly, handle.file);
  }
  if (fault != Fault::None) Raise(host_errors::OfOpen(fault), fault.words);

  // The lock follows the access obtained: the host refuses a write lock on a
  // file opened for reading only, and a read lock on one opened for writing
  // only.
  const bool exclusive = access == Access::WriteOnly ||
                         (sharing == Sharing::Exclusive && access == Access::ReadWrite);
  // Where the file system keeps no locks the file is used as it is; any other
  // refusal of the lock ends the run.
  if (const Fault lock = host::LockWholeFile(handle.file, exclusive, kLockWaitMs);
      lock != Fault::None && lock != Fault::NoLocks) {
    Raise(host_errors::OfLock(lock), lock.words);
  }

  slot.handle = std::move(handle);
  slot.access = access;
  slot.name = std::string(name);
}

namespace {

/// The byte offset of 1-based `position` in the open slot, after the checks
/// every read and write makes.
std::int64_t OffsetOf(const DataFile& slot, std::int32_t position) {
  if (position < 1) Raise(Failure::BadRecordNumber);
  if (slot.device) Raise(Failure::IllegalFunctionCall);
  if (!host::IsOpen(slot.handle.file)) Raise(Failure::BadFileNameOrNumber);
  return (static_cast<std::int64_t>(position) - 1) * slot.record_length;
}

}  // namespace

void Read(DataFile& slot, std::int32_t position, std::uint8_t* buffer, std::size_t n) {
  const std::int64_t offset = OffsetOf(slot, position);
  std::size_t count = 0;
  if (const Fault fault = host::ReadAt(slot.handle.file, buffer, n, offset, count);
      fault != Fault::None) {
    Raise(host_errors::OfRead(fault), fault.words);
  }
  if (count < n) std::memset(buffer + count, 0, n - count);
  slot.at_end = count < n;
}

void Write(DataFile& slot, std::int32_t position, const std::uint8_t* buffer, std::size_t n) {
  const std::int64_t offset = OffsetOf(slot, position);
  // The file as it is before the write, for the take-back of a short one:
  // its length, and the old bytes the write lands on.  The message file's
  // record goes at the record boundary, below the end of a file whose last
  // record is only partly there, so the write covers that old tail.
  std::int64_t before = 0;
  if (const Fault fault = host::SizeOf(slot.handle.file, before); fault != Fault::None) {
    Raise(host_errors::OfRead(fault), fault.words);
  }
  std::size_t covered = 0;
  if (before > offset) {
    covered = static_cast<std::size_t>(
        std::min<std::int64_t>(before - offset, static_cast<std::int64_t>(n)));
  }
  // A file opened for writing only cannot be read: its old bytes are not
  // kept, and a short write over them cannot give them back.
  const bool kept = covered > 0 && slot.access != Access::WriteOnly;
  std::vector<std::uint8_t> old_bytes(kept ? covered : 0);
  if (kept) {
    std::size_t got = 0;
    if (const Fault fault =
            host::ReadAt(slot.handle.file, old_bytes.data(), covered, offset, got);
        fault != Fault::None) {
      Raise(host_errors::OfRead(fault), fault.words);
    }
    old_bytes.resize(got);
  }

  std::size_t put = 0;
  slot.written = true;
  if (const Fault fault = host::WriteAt(slot.handle.file, buffer, n, offset, put);
      fault != Fault::None) {
    Raise(host_errors::OfWrite(fault), fault.words);
  }
  if (put < n) {
    // Part of a record is worse than none: the file is given back its length
    // and the old bytes the part landed on before the run ends.  A take-back
    // that fails leaves the part in the file, and the run says so with the
    // take-back's own failure rather than with DiskFull, which promises a
    // file as it was.
    if (put > 0 && offset + static_cast<std::int64_t>(put) > before) {
      if (const Fault cut = host::Truncate(slot.handle.file, before); cut != Fault::None) {
        Raise(host_errors::OfUnsureWrite(cut), cut.words);
      }
    }
    const std::size_t overwritten = std::min(put, covered);
    if (overwritten > 0) {
      if (old_bytes.size() < overwritten) Raise(host_errors::OfUnsureWrite(Fault::AccessDenied));
      std::size_t back = 0;
      const Fault fault =
          host::WriteAt(slot.handle.file, old_bytes.data(), overwritten, offset, back);
      if (fault != Fault::None) Raise(host_errors::OfUnsureWrite(fault), fault.words);
      if (back < overwritten) Raise(host_errors::OfUnsureWrite(Fault::DiskFull));
    }
    Raise(Failure::DiskFull);
  }
}

namespace {

/// Where the n bytes just appended begin: the file's length now, less n,
/// where the bytes there read back as these; in a file opened for writing
/// only, which cannot be read, where the file grew by n from `seen`.
/// Nothing where the file does not tell.  The lock is still held: no other
/// run has written since the bytes went in.  The length is asked of the file
/// system as under the lock before; the appending descriptor's own offset
/// after the write would be the client's idea of the end, which on a shared
/// file system (GlusterFS) is the size it had cached plus these bytes.
std::optional<std::int64_t> PlaceOfAppended(DataFile& slot, std::int64_t seen,
                                            const std::uint8_t* buffer, std::size_t n) {
  std::int64_t after = 0;
  const auto size = static_cast<std::int64_t>(n);
  if (host::SizeOf(slot.handle.file, after) != Fault::None || after < size) return std::nullopt;
  const std::int64_t place = after - size;
  if (slot.access == Access::WriteOnly) {
    if (place == seen) return place;
    return std::nullopt;
  }
  std::vector<std::uint8_t> back(n);
  std::size_t got = 0;
  if (host::ReadAt(slot.handle.file, back.data(), n, place, got) != Fault::None || got != n ||
      std::memcmp(back.data(), buffer, n) != 0) {
    return std::nullopt;
  }
  return place;
}

}  // namespace

std::optional<std::int32_t> Append(DataFile& slot, std::int64_t seen, const std::uint8_t* buffer,
                                   std::size_t n) {
  OffsetOf(slot, 1);
  std::size_t put = 0;
  slot.written = true;
  // The file is found again by the name it was opened by, to be opened once
  // more for the append where the name still leads to it.
  const FileLocation location = LocateFile(slot.name, slot.game);
  const std::string file = location.found.value_or(location.spelled);
  const Fault fault = host::Append(location.Directory(), file, &location.look,
                                   slot.handle.file, buffer, n, put);
  // A fault after some bytes went in (a close of the appending file that
  // reports them lost) is taken back as a short write is.
  if (fault != Fault::None && put == 0) Raise(host_errors::OfWrite(fault), fault.words);
  const std::optional<std::int64_t> place =
      put > 0 ? PlaceOfAppended(slot, seen, buffer, put) : std::nullopt;
  slot.lost_place = put > 0 && !place;
  if (put < n || fault != Fault::None) {
    // Part of a record is worse than none: the file is cut back to where this
    // write's bytes began, which keeps everything before them, another
    // machine's records among them.  A cut at a length read before the write
    // could destroy those: where the place is not certain nothing is cut,
    // and the run says so rather than DiskFull, which promises a file as it
    // was.
    if (put > 0) {
      if (!place) {
        Raise(host_errors::OfUnsureWrite(fault != Fault::None ? fault.kind : Fault::Other),
              "the part written was not found where the file ends, so it was not cut off");
      }
      if (const Fault cut = host::Truncate(slot.handle.file, *place); cut != Fault::None) {
        Raise(host_errors::OfUnsureWrite(cut), cut.words);
      }
    }
    if (fault != Fault::None) Raise(host_errors::OfWrite(fault), fault.words);
    Raise(Failure::DiskFull);
  }
  if (!place) return std::nullopt;
  if (*place % slot.record_length != 0) {
    // The file ended inside a record after all: part of one that another
    // machine left, whose length this machine had not seen yet.  The bytes
    // come off again and go where that record begins, over the part, as they
    // would have with the length seen.
    if (const Fault cut = host::Truncate(slot.handle.file, *place); cut != Fault::None) {
      Raise(host_errors::OfUnsureWrite(cut), cut.words);
    }
    const auto position = static_cast<std::int32_t>(*place / slot.record_length + 1);
    Write(slot, position, buffer, n);
    return position;
  }
  return static_cast<std::int32_t>(*place / slot.record_length + 1);
}

std::int64_t Length(DataFile& slot) {
  if (slot.device) Raise(Failure::IllegalFunctionCall);
  if (!host::IsOpen(slot.handle.file)) Raise(Failure::BadFileNameOrNumber);
  std::int64_t size = 0;
  if (const Fault fault = host::SizeOf(slot.handle.file, size); fault != Fault::None) {
    Raise(host_errors::OfRead(fault), fault.words);
  }
  return size;
}

void Close(DataFile& slot) {
  const bool written = slot.written;
  const Fault fault = host::Close(slot.handle.file);
  const host::Directory* game = slot.game;
  slot = DataFile{};
  slot.game = game;
  if (written && fault != Fault::None) Raise(host_errors::OfUnsureWrite(fault), fault.words);
}

void Abandon(DataFile& slot) {
  host::Close(slot.handle.file);
  const host::Directory* game = slot.game;
  slot = DataFile{};
  slot.game = game;
}

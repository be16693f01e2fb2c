#include "files/data_file.h"

#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "common/run_error.h"
#include "files/dos_name.h"
#include "files/host_errors.h"

using host::Fault;

namespace {

/// Opens the directory that holds the file: from the root or the current
/// directory, through each directory part, each looked up regardless of
/// letter case.  The directory is held, and closed however the walk ends.
void WalkToDirectory(host::HeldDirectory& held, const DosName& name) {
  if (const Fault fault = host::OpenStartDirectory(name.drive, name.from_root, held.directory);
      fault != Fault::None) {
    // The current directory cannot be read.
    if (!name.from_root) Raise(Failure::DeviceUnavailable);
    Raise(host_errors::OfDirectory(fault));
  }
  for (std::size_t i = 0; i + 1 < name.parts.size(); ++i) {
    const std::string& part = name.parts[i];
    std::optional<std::string> found;
    if (const Fault fault = host::FindEntry(held.directory, part, found); fault != Fault::None) {
      Raise(host_errors::OfDirectory(fault));
    }
    host::HeldDirectory next;
    if (const Fault fault =
            host::OpenDirectory(held.directory, found.value_or(part), next.directory);
        fault != Fault::None) {
      Raise(host_errors::OfDirectory(fault));
    }
    held = std::move(next);
  }
}

}  // namespace

void Open(DataFile& slot, std::string_view name, int record_length, Sharing sharing,
          Missing missing) {
  Close(slot);
  DosName dos = ParseDosName(name, host::kDriveLetters);
  slot.record_length = record_length;
  slot.at_end = false;
  if (dos.device) {
    slot.device = true;
    slot.access = Access::WriteOnly;
    return;
  }

  host::HeldDirectory held;
  WalkToDirectory(held, dos);
  const host::Directory& directory = held.directory;
  const std::string& spelled = dos.parts.back();
  // A directory that cannot be listed may hold the file in another letter
  // case: taken as missing, it would be created beside the real one.
  std::optional<std::string> found;
  if (const Fault fault = host::FindEntry(directory, spelled, found); fault != Fault::None) {
    Raise(host_errors::OfOpen(fault));
  }
  std::string file = found.value_or(spelled);

  // Every open below starts from no file: the one that succeeds ends the
  // attempts, and the file is closed however the rest of the open ends.
  Access access = Access::ReadWrite;
  host::HeldFile handle;
  Fault fault = host::OpenFile(directory, file, host::Mode::ReadWrite, handle.file);
  // A file that is only read is never made: an empty one in its place would
  // let the run go on with nothing to read.  A link that leads nowhere is as
  // missing as no name at all.
  if (fault == Fault::NotFound && missing == Missing::Fail) Raise(Failure::FileNotFound);
  if (fault == Fault::NotFound && !found) {
    // A missing file is created empty under its name as spelled; another run
    // may create it at the same moment, and then that file is opened as any
    // existing one.
    fault = host::OpenFile(directory, spelled, host::Mode::Create, handle.file);
    if (fault == Fault::Exists) {
      file = spelled;
      fault = host::OpenFile(directory, file, host::Mode::ReadWrite, handle.file);
    } else if (fault != Fault::None) {
      Raise(host_errors::OfCreate(fault));
    }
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
  if (fault != Fault::None) Raise(host_errors::OfOpen(fault));

  if (const Fault kind = host::CheckRegularFile(handle.file); kind != Fault::None) {
    Raise(host_errors::OfOpen(kind));
  }

  // The lock follows the access obtained: the host refuses a write lock on a
  // file opened for reading only, and a read lock on one opened for writing
  // only.
  const bool exclusive = access == Access::WriteOnly ||
                         (sharing == Sharing::Exclusive && access == Access::ReadWrite);
  // Where the file system keeps no locks the file is used as it is; any other
  // refusal of the lock ends the run.
  if (const Fault lock = host::LockWholeFile(handle.file, exclusive, kLockWaitMs);
      lock != Fault::None && lock != Fault::NoLocks) {
    Raise(host_errors::OfLock(lock));
  }

  slot.handle = std::move(handle);
  slot.access = access;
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
    Raise(host_errors::OfRead(fault));
  }
  if (count < n) std::memset(buffer + count, 0, n - count);
  slot.at_end = count < n;
}

void Write(DataFile& slot, std::int32_t position, const std::uint8_t* buffer, std::size_t n) {
  const std::int64_t offset = OffsetOf(slot, position);
  std::size_t put = 0;
  slot.written = true;
  if (const Fault fault = host::WriteAt(slot.handle.file, buffer, n, offset, put);
      fault != Fault::None) {
    Raise(host_errors::OfWrite(fault));
  }
  if (put < n) {
    // Part of a record is worse than none: cut the file back to where the
    // write began before the run ends.  A cut that fails leaves the part in
    // the file, and the run says so with the cut's own failure rather than
    // with DiskFull, which promises a file as it was.
    if (put > 0) {
      if (const Fault cut = host::Truncate(slot.handle.file, offset); cut != Fault::None) {
        Raise(host_errors::OfUnsureWrite(cut));
      }
    }
    Raise(Failure::DiskFull);
  }
}

std::int64_t Length(DataFile& slot) {
  if (slot.device) Raise(Failure::IllegalFunctionCall);
  if (!host::IsOpen(slot.handle.file)) Raise(Failure::BadFileNameOrNumber);
  std::int64_t size = 0;
  if (const Fault fault = host::SizeOf(slot.handle.file, size); fault != Fault::None) {
    Raise(host_errors::OfRead(fault));
  }
  return size;
}

void Close(DataFile& slot) {
  const bool written = slot.written;
  const Fault fault = host::Close(slot.handle.file);
  slot = DataFile{};
  if (written && fault != Fault::None) Raise(host_errors::OfUnsureWrite(fault));
}

void Abandon(DataFile& slot) {
  host::Close(slot.handle.file);
  slot = DataFile{};
}

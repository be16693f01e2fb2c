#include "files/data_file.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "console/run_error.h"
#include "files/dos_name.h"
#include "files/host_errors.h"
#include "platform/host_file.h"

namespace {

/// How long an open waits for another process to let go of the file.
constexpr int kLockWaitMs = 5000;

/// A directory descriptor held while the path is walked, closed however the
/// walk ends.
struct HeldDirectory {
  int fd = -1;
  ~HeldDirectory() { host::CloseHandle(fd); }
  void Replace(int next) {
    host::CloseHandle(fd);
    fd = next;
  }
};

/// Opens the directory that holds the file: from the root or the current
/// directory, through each directory part, each looked up regardless of
/// letter case.
void WalkToDirectory(HeldDirectory& directory, const DosName& name) {
  int error = 0;
  directory.fd = host::OpenStartDirectory(name.from_root, error);
  if (directory.fd < 0) {
    if (!name.from_root) Raise(68);  // the current directory cannot be read
    Raise(host_errors::OfDirectory(error));
  }
  for (std::size_t i = 0; i + 1 < name.parts.size(); ++i) {
    const std::string& part = name.parts[i];
    std::string entry = host::FindEntry(directory.fd, part).value_or(part);
    int next = host::OpenDirectory(directory.fd, entry, error);
    if (next < 0) Raise(host_errors::OfDirectory(error));
    directory.Replace(next);
  }
}

/// True for the refusals after which a narrower access may still be granted:
/// a running program's file (ETXTBSY) can still be read.
bool AccessRefused(int error) {
  return error == EACCES || error == EPERM || error == EISDIR || error == ETXTBSY;
}

}  // namespace

void Open(DataFile& slot, std::string_view name, int record_length, Sharing sharing) {
  Close(slot);
  DosName dos = ParseDosName(name);
  slot.record_length = record_length;
  slot.at_end = false;
  if (dos.device) {
    slot.device = true;
    slot.access = Access::WriteOnly;
    return;
  }

  HeldDirectory directory;
  WalkToDirectory(directory, dos);
  const std::string& spelled = dos.parts.back();
  std::optional<std::string> found = host::FindEntry(directory.fd, spelled);
  std::string file = found.value_or(spelled);

  int error = 0;
  Access access = Access::ReadWrite;
  int fd = host::OpenFile(directory.fd, file, host::Mode::ReadWrite, error);
  if (fd < 0 && error == ENOENT && !found) {
    // A missing file is created empty under its name as spelled; another run
    // may create it at the same moment, and then that file is opened as any
    // existing one.
    fd = host::OpenFile(directory.fd, spelled, host::Mode::Create, error);
    if (fd < 0 && error == EEXIST) {
      file = spelled;
      fd = host::OpenFile(directory.fd, file, host::Mode::ReadWrite, error);
    } else if (fd < 0) {
      Raise(host_errors::OfCreate(error));
    }
  }
  if (fd < 0 && AccessRefused(error)) {
    access = Access::WriteOnly;
    fd = host::OpenFile(directory.fd, file, host::Mode::WriteOnly, error);
  }
  if (fd < 0 && (AccessRefused(error) || error == EROFS)) {
    // A write-protected file or file system is still read.
    access = Access::ReadOnly;
    fd = host::OpenFile(directory.fd, file, host::Mode::ReadOnly, error);
  }
  if (fd < 0) Raise(host_errors::OfOpen(error));

  if (!host::IsRegularFile(fd, error)) {
    host::CloseHandle(fd);
    Raise(error ? host_errors::OfOpen(error) : 75);
  }

  // The lock follows the access obtained: the host refuses a write lock on a
  // descriptor opened for reading only, and a read lock on one opened for
  // writing only.
  bool exclusive = access == Access::WriteOnly ||
                   (sharing == Sharing::Exclusive && access == Access::ReadWrite);
  if (host::LockWholeFile(fd, exclusive, kLockWaitMs) == EAGAIN) {
    host::CloseHandle(fd);
    Raise(70);
  }
  // Any other answer means the file system keeps no locks; the file is used
  // as it is.

  slot.handle = fd;
  slot.access = access;
}

void Read(DataFile& slot, std::int32_t position, std::uint8_t* buffer, std::size_t n) {
  if (position < 1) Raise(63);
  if (slot.device) Raise(5);
  if (slot.handle < 0) Raise(52);
  const std::int64_t offset = (static_cast<std::int64_t>(position) - 1) * slot.record_length;
  int error = 0;
  long got = host::ReadAt(slot.handle, buffer, n, offset, error);
  if (got < 0) Raise(host_errors::OfRead(error));
  const std::size_t count = static_cast<std::size_t>(got);
  if (count < n) std::memset(buffer + count, 0, n - count);
  slot.at_end = count < n;
}

void Write(DataFile& slot, std::int32_t position, const std::uint8_t* buffer, std::size_t n) {
  if (position < 1) Raise(63);
  if (slot.device) Raise(5);
  if (slot.handle < 0) Raise(52);
  const std::int64_t offset = (static_cast<std::int64_t>(position) - 1) * slot.record_length;
  int error = 0;
  long put = host::WriteAt(slot.handle, buffer, n, offset, error);
  if (put < 0) Raise(host_errors::OfWrite(error));
  if (static_cast<std::size_t>(put) < n) {
    // Part of a record is worse than none: cut the file back to where the
    // write began before the run ends.
    if (put > 0) host::Truncate(slot.handle, offset, error);
    Raise(61);
  }
}

std::int64_t Length(DataFile& slot) {
  if (slot.device) Raise(5);
  if (slot.handle < 0) Raise(52);
  int error = 0;
  std::int64_t size = host::SizeOf(slot.handle, error);
  if (size < 0) Raise(host_errors::OfRead(error));
  return size;
}

void Close(DataFile& slot) {
  host::CloseHandle(slot.handle);
  slot = DataFile{};
}

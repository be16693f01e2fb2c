#include "db/log_file.h"

#include <cstdint>

#include "common/shown_name.h"
#include "db/db_files.h"
#include "files/data_file.h"

using host::Fault;

std::string OpenLogFile(const std::string& path, LogFile& log) {
  log.name = path;
  // Run by root where others can rename the entries, nothing is opened.
  if (std::string error = RootWriteRefusal(path); !error.empty()) return error;
  host::HeldDirectory start;
  std::string rest;
  if (std::string error = OpenStart(path, start, rest); !error.empty()) return error;
  const host::Directory& directory = start.directory;
  Fault fault = host::OpenFile(directory, rest, host::Mode::ReadWrite, log.file.file);
  if (fault == Fault::NotFound) {
    // Made by this open alone; another log that makes it at the same moment
    // leaves it to be opened as any existing one.
    fault = host::OpenFile(directory, rest, host::Mode::Create, log.file.file);
    if (fault == Fault::Exists) {
      fault = host::OpenFile(directory, rest, host::Mode::ReadWrite, log.file.file);
    }
  }
  // A file that may be written but not read is still appended to.
  if (fault == Fault::AccessDenied) {
    fault = host::OpenFile(directory, rest, host::Mode::WriteOnly, log.file.file);
  }
  if (fault != Fault::None) return OpenError(fault, log.name);
  return {};
}

std::string AppendToLogFile(LogFile& log, std::string_view bytes) {
  const host::File file = log.file.file;
  // Another log appending to the same file at the same moment is waited for,
  // as a run waits for twsmf.dat; a file system without locks goes without.
  const Fault lock = host::LockWholeFile(file, true, kLockWaitMs);
  if (lock == Fault::Sharing) {
    return "cannot write " + ShownName(log.name) + ": it stays locked by another program";
  }
  if (lock != Fault::None && lock != Fault::NoLocks) {
    return FaultText("cannot lock", log.name, lock);
  }
  std::string error;
  std::int64_t end = 0;
  std::size_t put = 0;
  if (const Fault sized = host::SizeOf(file, end); sized != Fault::None) {
    error = FaultText("cannot write", log.name, sized);
  } else if (const Fault wrote = host::WriteAt(
                 file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), end,
                 put);
             wrote != Fault::None) {
    error = FaultText("cannot write", log.name, wrote);
  } else if (put < bytes.size()) {
    error = "cannot write " + ShownName(log.name) + ": only " + std::to_string(put) + " of " +
            std::to_string(bytes.size()) + " bytes were stored";
  }
  // Part of a piece is taken back: the file ends where it ended before.
  if (!error.empty() && put > 0) host::Truncate(file, end);
  if (lock == Fault::None) host::UnlockWholeFile(file);
  return error;
}

std::string CloseLogFile(LogFile& log) {
  if (const Fault closed = host::Close(log.file.file); closed != Fault::None) {
    return FaultText("cannot close", log.name, closed);
  }
  return {};
}

#include "db/db_files.h"

#include "db/shown_name.h"
#include "files/data_file.h"

using host::Fault;

std::string DirectoryOf(std::string_view path) {
  const std::size_t start = FileNameStart(path);
  return start == 0 ? std::string(".") : std::string(path.substr(0, start));
}

std::string FaultText(std::string_view what, const std::string& name) {
  return std::string(what) + " " + ShownName(name) + ": " + host::LastFaultText();
}

std::string NotRegular(const std::string& name) {
  return ShownName(name) + " is not a regular file";
}

std::string LockShared(RecordInput& input) {
  if (!input.locks) return {};
  const Fault lock = host::LockWholeFile(input.file, false, kLockWaitMs);
  if (lock == Fault::None) return {};
  if (lock == Fault::NoLocks) {
    // A file system without locks is read without one.
    input.locks = false;
    return {};
  }
  if (lock == Fault::Sharing) {
    return ShownName(input.name) + " stays locked by another program (a run of oskiver?)";
  }
  return FaultText("cannot lock", input.name);
}

std::string ReadRecords(RecordInput& input, std::int64_t offset, char* buffer, std::size_t size) {
  if (std::string error = LockShared(input); !error.empty()) return error;
  std::size_t got = 0;
  const Fault read =
      host::ReadAt(input.file, reinterpret_cast<std::uint8_t*>(buffer), size, offset, got);
  Unlock(input);
  if (read != Fault::None) return FaultText("cannot read", input.name);
  if (got < size) return ShownName(input.name) + " became shorter while it was read";
  return {};
}

void CloseRecordFile(RecordInput& input) { host::Close(input.file); }

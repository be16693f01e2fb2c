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

#include "files/file_lookup.h"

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
    Raise(host_errors::OfDirectory(fault), fault.words);
  }
  for (std::size_t i = 0; i + 1 < name.parts.size(); ++i) {
    const std::string& part = name.parts[i];
    std::optional<std::string> found;
    if (const Fault fault = host::FindEntry(held.directory, part, found); fault != Fault::None) {
      Raise(host_errors::OfDirectory(fault), fault.words);
    }
    host::HeldDirectory next;
    if (const Fault fault =
            host::OpenDirectory(held.directory, found.value_or(part), next.directory);
        fault != Fault::None) {
      Raise(host_errors::OfDirectory(fault), fault.words);
    }
    held = std::move(next);
  }
}

}  // namespace

FileLocation LocateFile(std::string_view name) {
  FileLocation location;
  const DosName dos = ParseDosName(name, host::kDriveLetters);
  if (dos.device) {
    location.device = true;
    return location;
  }
  WalkToDirectory(location.held, dos);
  location.spelled = dos.parts.back();
  // A directory that cannot be listed may hold the file in another letter
  // case: taken as missing, it would be created beside the real one.
  if (const Fault fault =
          host::FindEntry(location.held.directory, location.spelled, location.found);
      fault != Fault::None) {
    Raise(host_errors::OfOpen(fault), fault.words);
  }
  return location;
}

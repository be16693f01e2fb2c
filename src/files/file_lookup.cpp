#include "files/file_lookup.h"

#include <utility>

#include "common/run_error.h"
#include "files/dos_name.h"
#include "files/host_errors.h"

using host::Fault;

namespace {

/// Finds the directory that holds the file: from the root or the current
/// directory (the run's game directory where one is held), through each
/// directory part, each looked up regardless of letter case.  A directory
/// opened on the way is held, and closed however the walk ends.
void WalkToDirectory(FileLocation& location, const DosName& name, const host::Directory* game) {
  if (game && name.drive == 0 && !name.from_root) {
    location.game = game;
  } else if (const Fault fault =
                 host::OpenStartDirectory(name.drive, name.from_root, location.held.directory);
             fault != Fault::None) {
    // The current directory cannot be read.
    if (!name.from_root) Raise(Failure::DeviceUnavailable);
    Raise(host_errors::OfDirectory(fault), fault.words);
  }
  for (std::size_t i = 0; i + 1 < name.parts.size(); ++i) {
    const std::string& part = name.parts[i];
    std::optional<std::string> found;
    if (const Fault fault = host::FindEntry(location.Directory(), part, found);
        fault != Fault::None) {
      Raise(host_errors::OfDirectory(fault), fault.words);
    }
    host::HeldDirectory next;
    if (const Fault fault =
            host::OpenDirectory(location.Directory(), found.value_or(part), next.directory);
        fault != Fault::None) {
      Raise(host_errors::OfDirectory(fault), fault.words);
    }
    location.held = std::move(next);
    location.game = nullptr;
  }
}

}  // namespace

FileLocation LocateFile(std::string_view name, const host::Directory* game) {
  FileLocation location;
  const DosName dos = ParseDosName(name, host::kDriveLetters);
  if (dos.device) {
    location.device = true;
    return location;
  }
  WalkToDirectory(location, dos, game);
  location.spelled = dos.parts.back();
  // A directory that cannot be listed may hold the file in another letter
  // case: taken as missing, it would be created beside the real one.
  if (const Fault fault =
          host::FindEntry(location.Directory(), location.spelled, location.found, &location.look);
      fault != Fault::None) {
    Raise(host_errors::OfOpen(fault), fault.words);
  }
  return location;
}

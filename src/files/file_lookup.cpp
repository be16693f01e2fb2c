#include "files/file_lookup.h"

#include "common/run_error.h"
#include "files/dos_name.h"
#include "files/host_errors.h"

using host::Fault;

FileLocation LocateFile(std::string_view name) {
  FileLocation location;
  const DosName dos = ParseDosName(name, host::kDriveLetters);
  if (dos.device) {
    location.device = true;
    return location;
  }
  // The walk of the open: from the root or the current directory, through
  // each directory part, each looked up regardless of letter case.
  host::Directory& directory = location.directory;
  if (const Fault fault = host::OpenStartDirectory(dos.drive, dos.from_root, directory);
      fault != Fault::None) {
    // The current directory cannot be read.
    if (!dos.from_root) Raise(Failure::DeviceUnavailable);
    Raise(host_errors::OfDirectory(fault));
  }
  for (std::size_t i = 0; i + 1 < dos.parts.size(); ++i) {
    const std::string& part = dos.parts[i];
    std::optional<std::string> found;
    host::Directory next;
    Fault fault = host::FindEntry(directory, part, found);
    if (fault == Fault::None) fault = host::OpenDirectory(directory, found.value_or(part), next);
    host::Close(directory);
    if (fault != Fault::None) Raise(host_errors::OfDirectory(fault));
    directory = next;
  }
  location.spelled = dos.parts.back();
  if (const Fault fault = host::FindEntry(directory, location.spelled, location.found);
      fault != Fault::None) {
    host::Close(directory);
    Raise(host_errors::OfOpen(fault));
  }
  return location;
}

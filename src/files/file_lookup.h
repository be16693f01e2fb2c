#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/host_file.h"

/// Where the file slot's open finds a name, found without opening the file:
/// the directory that holds it and the entry the open would take.
struct FileLocation {
  bool device = false;               ///< a character device name (SCRN:, LPTn:): no file
  host::HeldDirectory held;          ///< the directory that holds the file, open
  std::string spelled;               ///< the file's 8.3 name as spelled
  std::optional<std::string> found;  ///< the entry the open takes; nothing when missing
};

/// Looks `name` up as the file slot's open does (the name rules, each
/// directory of the path and then the file found regardless of letter case)
/// and opens nothing but the directories on the way; a failure raises the
/// RunError the open would.  The directory is held by the location, closed
/// when it goes, and closed however the walk ends.
FileLocation LocateFile(std::string_view name);

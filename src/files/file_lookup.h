#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/host_file.h"

/// Where the file slot's open finds a name, found without opening the file:
/// the directory that holds it and the entry the open would take.
struct FileLocation {
  bool device = false;               ///< a character device name (SCRN:, LPTn:): no file
  host::HeldDirectory held;          ///< the directory that holds the file, open, unless...
  const host::Directory* game = nullptr;  ///< ...it is the run's game directory itself
  std::string spelled;               ///< the file's 8.3 name as spelled
  std::optional<std::string> found;  ///< the entry the open takes; nothing when missing
  host::EntryLook look;              ///< the lookup's look at it, when found as spelled

  /// The directory that holds the file.
  const host::Directory& Directory() const { return game ? *game : held.directory; }
};

/// Looks `name` up as the file slot's open does (the name rules, each
/// directory of the path and then the file found regardless of letter case)
/// and opens nothing but the directories on the way; a failure raises the
/// RunError the open would.  A name in the current directory starts from
/// `game` when one is given (the run's game directory, held for the run and
/// judged once), otherwise from the current directory opened anew.  A
/// directory the walk opened is held by the location, closed when it goes,
/// and closed however the walk ends.
FileLocation LocateFile(std::string_view name, const host::Directory* game = nullptr);

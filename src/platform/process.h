#pragma once

/// Makes the process fit to run before anything else is done: standard
/// input, output and error that were closed at start are opened on the null
/// device, so that no file the run opens takes their place and receives the
/// screen's texts; and a standard output whose reader has gone makes its
/// writes fail instead of ending the run part way.  False when a closed
/// standard stream could not be filled: the run must then open no file.
bool PrepareProcess();

#include <string>

/// What taking a directory owner's identity came to.
enum class OwnerIdentity {
  Kept,    ///< not the superuser, or the directory is the superuser's own
  Taken,   ///< the process now acts as the directory's owner, for good
  Failed,  ///< the directory could not be looked at or the identity not taken
};

/// When the process runs as the superuser and the directory at `path`
/// belongs to another user, takes that user's identity for the rest of the
/// process: its user, its group and its supplementary groups, real, effective
/// and saved alike, so that every file the process opens or creates afterwards
/// is checked by the host as that user's and a new file is that user's.  On a
/// host without such owners (Windows) the identity is always kept.
OwnerIdentity ActAsDirectoryOwner(const std::string& path);

/// True when the process acts as the superuser (never on Windows, whose
/// files have no such owner).
bool ActsAsSuperuser();

#pragma once

/// Makes the process fit to run before anything else is done: standard
/// input, output and error that were closed at start are opened on the null
/// device for reading only, so that their numbers are taken (no descriptor
/// the C library opens for itself takes their place either) while a write
/// to a closed output still fails; and a standard output whose reader has
/// gone makes its writes fail instead of ending the run part way.  False
/// when a closed standard stream could not be filled: the run then opens no
/// file.  (The host layer's own opens keep off the streams' numbers in any
/// case: stream_guard-posix.h.)
bool PrepareProcess();

#include <cstdint>
#include <string>

#include "platform/host_file.h"
#ifndef _WIN32
#include <sys/types.h>

#include <vector>
#endif

/// What taking a directory owner's identity came to.
enum class OwnerIdentity {
  Kept,          ///< not the superuser, or the directory is the superuser's own
  Taken,         ///< the process now acts as the directory's owner, for good
  Unlisted,      ///< refused: the owner has no entry in the user database
  LookupFailed,  ///< refused: the user database could not be asked about the owner
  Failed,        ///< the directory could not be looked at or the identity not taken
};

/// What ActAsDirectoryOwner came to, and for whom.
struct OwnerSwitch {
  OwnerIdentity identity = OwnerIdentity::Failed;
  bool seen = false;        ///< the directory was looked at; `lookup` says why not
  std::uint32_t owner = 0;  ///< the directory's owner, once it was looked at
  std::string lookup;       ///< the host's words for a failed look or lookup of the owner
  /// Why an Unlisted or LookupFailed owner, or a switch that left a
  /// capability, is refused, in words.
  std::string refusal;
  /// The capability a switch left held, with its sets: "cap_chown (inheritable)".
  std::string capability;

  /// True when the process may go on: its identity kept, or the owner's taken.
  bool Acting() const {
    return identity == OwnerIdentity::Kept || identity == OwnerIdentity::Taken;
  }
};

/// When the process runs as the superuser and the directory at `path`
/// belongs to another user, takes that user's identity for the rest of the
/// process: its user, its group and its supplementary groups, real, effective
/// and saved alike, so that every file the process opens or creates afterwards
/// is checked by the host as that user's and a new file is that user's; the
/// inheritable capabilities, which no change of user ids clears, are cleared
/// before, the ambient ones after.  An
/// owner the user database has no entry for, or cannot be asked about, is
/// refused before anything is changed: the process has no group of that
/// user's to take, and must not take the directory's (root's, say).  The
/// switch is taken only when the ids and groups read back are exactly the
/// owner's and no capability is left (the one left is named in `capability`
/// and `refusal`).  On a host without such owners
/// (Windows) the identity is always kept.
OwnerSwitch ActAsDirectoryOwner(const std::string& path);

/// The same for the directory held open as `directory`, as it was looked at
/// when it was opened (its owner, the user the process acted as then):
/// nothing is asked again, and once the owner's identity is taken the
/// directory is judged again for that user.
OwnerSwitch ActAsDirectoryOwner(host::Directory& directory);

#ifndef _WIN32
/// What the host's user database says of a user.
enum class UserLookup {
  Found,
  NoEntry,       ///< the database has no such user
  EntryFailed,   ///< the database could not be asked (a directory service out of reach)
  GroupsFailed,  ///< the user's groups could not be listed
};

/// A user's groups as the host's user database gives them: what a switch to
/// the user takes, and what a judgement of the user's access counts.
struct UserGroups {
  UserLookup lookup = UserLookup::EntryFailed;
  int error = 0;              ///< the host's error number of a failed lookup
  std::string name;           ///< the user's name, when found
  gid_t group = 0;            ///< the user's own group, when found
  std::vector<gid_t> groups;  ///< every group of the user, its own among them
};

/// Looks the user of number `uid` up, with its groups (POSIX hosts).
UserGroups GroupsOfUser(uid_t uid);
#endif

/// True when the process acts as the superuser (never on Windows, whose
/// files have no such owner).
bool ActsAsSuperuser();

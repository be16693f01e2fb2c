#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host_users.h"
#include "platform/host_file.h"

// oskiver-db's files.  Every call that can fail gives the error in words
// (the file's name shown in them), or an empty text when it did what it says.

/// Where the file's own name starts in `path`: after its last directory
/// separator (and, on Windows, after a drive's colon).
std::size_t FileNameStart(std::string_view path);

/// The directory that `path` names its file in: the part before the file's
/// own name, or "." when there is none.
std::string DirectoryOf(std::string_view path);

/// In a run as the superuser, takes the identity of the owner of the
/// directory of `path` for the rest of the run (ActAsDirectoryOwner), before
/// any file is opened.
std::string ActAsOwnerOfDirectoryOf(const std::string& path);

/// In a run as the superuser, the refusal (in words) of writing `path`
/// where users other than root can rename entries (its directory, or one on
/// the way, others may write and is not sticky), with the ways out; empty
/// otherwise.  Only directories are opened.
std::string RootWriteRefusal(const std::string& path);

/// In a run as the superuser that only reads `path`, a warning on the
/// standard error where users other than root can rename entries of its
/// directory or on the way: root reads there only what they may read.
/// `also` is added to the warning's words.
void WarnWhereOthersRename(const std::string& path, const std::string& also = {});

/// What tells one file from another: device and inode on POSIX, volume and
/// file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool known = false;  ///< false for what has no identity of its own (a pipe)
};

/// A text open for reading: a file, a pipe, a terminal.
struct TextInput {
  host::HeldFile file;
  FileIdentity identity;
  std::string name;
  /// The text's permissions, which a database made from it takes less the
  /// umask; a pipe's or a terminal's count as 0666.
  std::uint32_t permissions = 0666;
};

/// Opens the text at `path` for reading.  A run that is still the superuser
/// (the database's directory is its own) refuses a text named in a directory
/// of another user, who could have made that name a link to a file only the
/// superuser may read.
std::string OpenTextInput(const std::string& path, TextInput& input);

/// Reads the next bytes of the text, up to `size`; `got` is 0 at its end.
std::string ReadTextInput(TextInput& input, char* buffer, std::size_t size, std::size_t& got);

/// Closes the text.
void CloseTextInput(TextInput& input);

/// How many records a command reads or writes at a time: the memory it takes
/// stays the same whatever the size of its file.
inline constexpr std::size_t kRecordsAtATime = 256;

/// A file of records open for reading: a regular disk file, never a device,
/// FIFO, socket, directory or a file of the kernel's own file systems.
struct RecordInput {
  host::HeldFile file;
  std::int64_t size = 0;  ///< the length when it was opened
  bool locks = true;      ///< false where the file system keeps no locks
  std::string name;       ///< the name the file was found under
};

/// Opens the file of records at `path`: its type is checked before the open
/// and again on the open file, so nothing but a regular file is ever opened.
/// The length is taken under a shared lock, so that a run of oskiver writing
/// at the moment is waited for (up to 5 seconds).
std::string OpenRecordFile(const std::string& path, RecordInput& input);

/// Opens the file of records that is the entry `name` of the open
/// `directory` (as a lookup of a run's found it) as OpenRecordFile does.
std::string OpenRecordFileIn(const host::Directory& directory, const std::string& name,
                             RecordInput& input);

/// Opens the game's message file twsmf.dat of the current directory as
/// OpenRecordFile does, found regardless of letter case.
std::string OpenGameMessageFile(RecordInput& input);

/// Reads the `size` bytes at `offset` under a shared lock that is held for
/// this read alone: no record is seen half written, and whatever the caller
/// does between two reads (a write to a full pipe) holds no run of oskiver
/// off.  A file shorter than that now is an error.
std::string ReadRecords(RecordInput& input, std::int64_t offset, char* buffer, std::size_t size);

/// Closes the file of records.
void CloseRecordFile(RecordInput& input);

/// A message database being written: a new file beside the one it replaces,
/// renamed over it only once complete, so that the old file stays as it was
/// when anything fails.  Both are reached through the directory the name's
/// links lead to, held, never by a path again.
struct NewDatabase {
  std::string name;            ///< the name given
  host::HeldDirectory where;   ///< the directory of the file replaced
  std::string target;          ///< the file replaced there: the name, or where its links lead
  std::string temporary;       ///< the new file's entry there, once made
  host::HeldFile file;
  std::int64_t written = 0;    ///< the bytes written to the new file so far
  std::uint32_t kept = 0;      ///< what the new file takes over: mode bits or attributes
  std::optional<std::uint32_t> group;  ///< the group of the file replaced, kept where it may be

  NewDatabase() = default;
  NewDatabase(const NewDatabase&) = delete;
  NewDatabase& operator=(const NewDatabase&) = delete;
  /// An unfinished new file goes with its holder, however the build ends.
  ~NewDatabase();
};

/// Makes ready to write the new `database` (as it was made) `path` from `text`, creating nothing: a
/// name that is a link has its target replaced, and the link stays; a
/// database that is no regular file, or that is the text itself, is refused.
/// The new file takes the permissions of the file it replaces, without the
/// setuid, setgid and sticky bits, and its group where the acting user may
/// give it; a new one takes the text's permissions less the umask, as cp
/// gives a copy.
std::string PrepareNewDatabase(const std::string& path, const TextInput& text,
                               NewDatabase& database);

/// Writes the next bytes of the new database, making its file at the first.
std::string WriteNewDatabase(NewDatabase& database, std::string_view bytes);

/// Puts the complete new database in the place of the old one.
std::string FinishNewDatabase(NewDatabase& database);

/// Removes the unfinished new database; when it cannot be removed, the words
/// that tell the sysop it is left behind, to add to the error.
std::string DiscardNewDatabase(NewDatabase& database);

/// The words for a host call on `name` that met `fault`: what was tried, the
/// name as shown, that call's own words.
std::string FaultText(std::string_view what, const std::string& name, const host::Fault& fault);

/// The words for an open of `name` that met `fault`.
std::string OpenError(const host::Fault& fault, const std::string& name);

/// The words for a file that is not a regular file.
std::string NotRegular(const std::string& name);

/// Takes a shared lock of the whole file for one read; none where the file
/// system keeps none.  Gives the error, or an empty text.
std::string LockShared(RecordInput& input);

/// Lets go of the lock that LockShared took.
void Unlock(RecordInput& input);

/// Opens the directory a path starts from, for the rest of the path to be
/// walked from it: the words of the error, or an empty text.
std::string OpenStart(const std::string& path, host::HeldDirectory& start, std::string& rest);

/// Opens the file at `path` for reading only, as every file is opened, and
/// gives the error in words, or an empty text.
std::string OpenToRead(const std::string& path, host::HeldFile& out);

/// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

/// A user as failure words name one: "nobody (65534)", or "user 65534" for
/// a number the user database has no name for.
std::string UserWords(const HostUser& user);

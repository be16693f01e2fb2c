#include "db/db_files.h"

#include <algorithm>

#include "common/shown_name.h"
#include "common/ascii_text.h"
#include "db/cp437_conversion.h"
#include "platform/directory_listing.h"
#include "platform/host_users.h"
#include "files/data_file.h"
#include "platform/process.h"
#include "platform/text_streams.h"

using host::Fault;

namespace {

FileIdentity IdentityOf(const host::FileStatus& status) {
  return {status.volume, status.index, true};
}

bool Same(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

/// True for a separator of directories in a host path.
bool IsSeparator(char c) { return c == '/' || (host::kDriveLetters && c == '\\'); }

}  // namespace

std::string OpenError(const Fault& fault, const std::string& name) {
  if (fault != Fault::NotRegular) return FaultText("cannot open", name, fault);
  // A file of the kernel's own file systems is named as such.
  return fault.words.empty() ? NotRegular(name) : NotRegular(name) + ": " + fault.words;
}

namespace {

/// Opens the file `name` of `directory` as a file of records.
std::string OpenRecordsAt(const host::Directory& directory, const std::string& name,
                          RecordInput& input) {
  input = RecordInput{};
  input.name = name;
  if (const Fault fault = host::OpenFile(directory, name, host::Mode::ReadOnly, input.file.file);
      fault != Fault::None) {
    return OpenError(fault, name);
  }
  std::string error = LockShared(input);
  if (error.empty()) {
    if (const Fault fault = host::SizeOf(input.file.file, input.size); fault != Fault::None) {
      error = FaultText("cannot read", name, fault);
    }
    Unlock(input);
  }
  if (!error.empty()) CloseRecordFile(input);
  return error;
}

}  // namespace

std::size_t FileNameStart(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // On Windows a drive's colon ends its part too ("C:MSGS.DAT").
    if (IsSeparator(path[i]) || (host::kDriveLetters && path[i] == ':' && i == 1)) start = i + 1;
  }
  return start;
}

std::string DirectoryOf(std::string_view path) {
  const std::size_t start = FileNameStart(path);
  return start == 0 ? std::string(".") : std::string(path.substr(0, start));
}

std::string FaultText(std::string_view what, const std::string& name, const Fault& fault) {
  return std::string(what) + " " + ShownName(name) + ": " + fault.words;
}

std::string NotRegular(const std::string& name) {
  return ShownName(name) + " is not a regular file";
}

std::string OpenStart(const std::string& path, host::HeldDirectory& start, std::string& rest) {
  std::string name = path;
  if (host::kDriveLetters) {
    // Windows' names reach the host layer in code page 437, as a run's do.
    const Cp437Conversion codes = Utf8ToCp437(path);
    if (codes.problem != Cp437Problem::None) {
      return "cannot open " + ShownName(path) +
             ": the name holds a character that code page 437 has not";
    }
    name = codes.codes;
  }
  if (const Fault fault = host::OpenPathStart(name, start.directory, rest);
      fault != Fault::None) {
    return FaultText("cannot open the directory of", path, fault);
  }
  return {};
}

std::string ActAsOwnerOfDirectoryOf(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  const OwnerSwitch taken = ActAsDirectoryOwner(directory);
  if (taken.Acting()) return {};
  if (!taken.seen) return "cannot look at the directory of " + ShownName(path) + ": " + taken.lookup;
  const std::string owner = "user " + std::to_string(taken.owner);
  if (taken.identity == OwnerIdentity::Unlisted) {
    return "the directory of " + ShownName(path) + " belongs to " + owner +
           ", who has no entry in the user database: root cannot act as that user to use "
           "the file";
  }
  if (taken.identity == OwnerIdentity::LookupFailed) {
    return "cannot look up " + owner + ", who owns the directory of " + ShownName(path) + ": " +
           taken.lookup;
  }
  // The user database knows this owner: named by name and number.
  return "cannot take the identity of " + UserWords(UserOfId(taken.owner)) +
         ", who owns the directory of " + ShownName(path) + ", to use the file as that user" +
         (taken.capability.empty()
              ? std::string()
              : ": the switch leaves the capability " + taken.capability + " held");
}

namespace {

/// The words of RootMayWriteIn for the directory `path` names, and for
/// the one its links lead to; empty when root may write there, or when the
/// walk there fails (the command meets that failure itself).
std::string RenamersOfDirectoryOf(const std::string& path) {
  host::HeldDirectory start;
  std::string rest;
  if (!OpenStart(path, start, rest).empty()) return {};
  host::HeldDirectory named;
  // A directory on the way that cannot be walked (a link the rule refuses)
  // leaves the one the path starts from.
  const bool walked =
      host::OpenDirectory(start.directory, DirectoryOf(rest), named.directory) == Fault::None;
  if (Fault refused = host::RootMayWriteIn(walked ? named.directory : start.directory);
      refused != Fault::None) {
    return std::move(refused.words);
  }
  host::HeldDirectory where;
  std::string leaf;
  if (host::Locate(start.directory, rest, where, leaf) != Fault::None) return {};
  return host::RootMayWriteIn(where.directory).words;
}

}  // namespace

std::string RootWriteRefusal(const std::string& path) {
  const std::string words = RenamersOfDirectoryOf(path);
  if (words.empty()) return {};
  const std::string directory = ShownName(DirectoryOf(path));
  return "root does not write " + ShownName(path) + ": in " + directory + " " + words +
         "; " + host::RenameFixes(directory);
}

void WarnWhereOthersRename(const std::string& path, const std::string& also) {
  const std::string words = RenamersOfDirectoryOf(path);
  if (words.empty()) return;
  const std::string directory = ShownName(DirectoryOf(path));
  WriteText(stderr, "oskiver-db: warning: " + directory + ": " + words +
                        ": root reads there only what all of them may read" + also + "; " +
                        host::RenameFixes(directory) + "\n");
}

std::string OpenTextInput(const std::string& path, TextInput& input) {
  input = TextInput{};
  input.name = path;
  host::HeldDirectory start;
  std::string rest;
  if (std::string error = OpenStart(path, start, rest); !error.empty()) return error;
  if (ActsAsSuperuser()) {
    host::HeldDirectory directory;
    host::FileStatus status;
    const std::string within = DirectoryOf(rest);
    Fault fault = host::OpenDirectory(start.directory, within, directory.directory);
    if (fault == Fault::None) fault = host::StatusOf(directory.directory, status);
    if (fault != Fault::None) return FaultText("cannot look at the directory of", path, fault);
    if (status.owner != 0) {
      return ShownName(path) + " is in a directory of user " + std::to_string(status.owner) +
             ", the database in one of the superuser's: build as that user, or give the "
             "text on standard input (/dev/stdin)";
    }
  }
  if (const Fault fault = host::OpenFile(start.directory, rest, host::Mode::ReadText,
                                         input.file.file);
      fault != Fault::None) {
    return OpenError(fault, path);
  }
  host::FileStatus status;
  if (const Fault fault = host::StatusOf(input.file.file, status); fault != Fault::None) {
    const std::string error = FaultText("cannot read", path, fault);
    CloseTextInput(input);
    return error;
  }
  if (status.regular) {
    input.identity = IdentityOf(status);
    input.permissions = status.permissions;
  }
  return {};
}

std::string ReadTextInput(TextInput& input, char* buffer, std::size_t size, std::size_t& got) {
  if (const Fault fault =
          host::ReadNext(input.file.file, reinterpret_cast<std::uint8_t*>(buffer), size, got);
      fault != Fault::None) {
    return FaultText("cannot read", input.name, fault);
  }
  return {};
}

void CloseTextInput(TextInput& input) { host::Close(input.file.file); }

std::string LockShared(RecordInput& input) {
  if (!input.locks) return {};
  const Fault lock = host::LockWholeFile(input.file.file, false, kLockWaitMs);
  if (lock == Fault::None) return {};
  if (lock == Fault::NoLocks) {
    // A file system without locks is read without one.
    input.locks = false;
    return {};
  }
  if (lock == Fault::Sharing) {
    return ShownName(input.name) + " stays locked by another program (a run of oskiver?)";
  }
  return FaultText("cannot lock", input.name, lock);
}

void Unlock(RecordInput& input) {
  if (input.locks) host::UnlockWholeFile(input.file.file);
}

std::string ReadRecords(RecordInput& input, std::int64_t offset, char* buffer, std::size_t size) {
  if (std::string error = LockShared(input); !error.empty()) return error;
  std::size_t got = 0;
  const Fault read =
      host::ReadAt(input.file.file, reinterpret_cast<std::uint8_t*>(buffer), size, offset, got);
  Unlock(input);
  if (read != Fault::None) return FaultText("cannot read", input.name, read);
  if (got < size) return ShownName(input.name) + " became shorter while it was read";
  return {};
}

void CloseRecordFile(RecordInput& input) { host::Close(input.file.file); }

std::string OpenRecordFile(const std::string& path, RecordInput& input) {
  input = RecordInput{};
  input.name = path;
  host::HeldDirectory start;
  std::string rest;
  if (std::string error = OpenStart(path, start, rest); !error.empty()) return error;
  std::string error = OpenRecordsAt(start.directory, rest, input);
  input.name = path;
  return error;
}

std::string OpenRecordFileIn(const host::Directory& directory, const std::string& name,
                             RecordInput& input) {
  return OpenRecordsAt(directory, name, input);
}

std::string OpenGameMessageFile(RecordInput& input) {
  const std::string wanted = "twsmf.dat";
  input = RecordInput{};
  input.name = wanted;
  host::HeldDirectory directory;
  if (const Fault fault = host::OpenStartDirectory(0, false, directory.directory);
      fault != Fault::None) {
    return FaultText("cannot open the current directory for", wanted, fault);
  }
  std::optional<std::string> found;
  if (const Fault fault = host::FindEntry(directory.directory, wanted, found);
      fault != Fault::None) {
    return FaultText("cannot list the current directory for", wanted, fault);
  }
  if (!found) return "no " + wanted + " in the current directory (in any letter case)";
  std::string error = OpenRecordsAt(directory.directory, *found, input);
  if (host::kDriveLetters) {
    // Windows finds the name as spelled in any letter case: the listing
    // tells the name on disk, which the sysop sees.
    std::vector<DirectoryEntry> entries;
    std::string unlisted;
    if (ListEntries(directory.directory, entries, unlisted)) {
      for (const DirectoryEntry& entry : entries) {
        if (entry.name == *found) {
          input.name = entry.shown;
          break;
        }
        if (SameLetters(entry.name, *found)) input.name = entry.shown;
      }
    }
  }
  return error;
}

std::string PrepareNewDatabase(const std::string& path, const TextInput& text,
                               NewDatabase& database) {
  database.name = path;
  host::HeldDirectory start;
  std::string rest;
  if (std::string error = OpenStart(path, start, rest); !error.empty()) return error;
  // Where the name's links lead: the file there is replaced, and the links
  // stay.  Each link is judged by the rule of its own directory.
  if (const Fault fault = host::Locate(start.directory, rest, database.where, database.target);
      fault != Fault::None) {
    if (fault == Fault::NotRegular) return OpenError(fault, path);
    return FaultText(fault == Fault::Untrusted ? "cannot replace" : "cannot look at", path,
                     fault);
  }
  if (const Fault fault = host::MayReplace(database.where.directory, database.target);
      fault != Fault::None) {
    return FaultText("cannot replace", path, fault);
  }
  host::HeldFile old;
  const Fault look =
      host::OpenFile(database.where.directory, database.target, host::Mode::ReadOnly, old.file);
  if (look == Fault::NotFound) {
    database.kept = host::NewFilePermissions(text.permissions);
    return {};
  }
  // A device, FIFO, socket or directory is never opened nor replaced.
  if (look != Fault::None) return OpenError(look, path);
  host::FileStatus status;
  if (const Fault fault = host::StatusOf(old.file, status); fault != Fault::None) {
    return FaultText("cannot look at", path, fault);
  }
  if (Same(text.identity, IdentityOf(status))) {
    return ShownName(text.name) + " and " + ShownName(path) + " are the same file";
  }
  // The permissions only: a database is no program to run with its owner's
  // rights, and a set-user, set-group or sticky bit on it is no sysop's.
  // On Windows, the attributes a sysop gives a file (read-only, hidden).
  database.kept = host::kDriveLetters ? status.permissions : status.permissions & 0777;
  database.group = status.group;
  return {};
}

namespace {

/// Makes the new file of the database beside its target, with the
/// permissions it takes over.
std::string MakeNewFile(NewDatabase& database) {
  if (const Fault fault = host::CreateHiddenFile(database.where.directory, database.target,
                                                 database.kept, database.group,
                                                 database.file.file, database.temporary);
      fault != Fault::None) {
    database.temporary.clear();
    return FaultText("cannot write a new file beside", database.name, fault);
  }
  return {};
}

}  // namespace

std::string WriteNewDatabase(NewDatabase& database, std::string_view bytes) {
  if (!host::IsOpen(database.file.file)) {
    if (std::string error = MakeNewFile(database); !error.empty()) return error;
  }
  const auto* next = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  while (left > 0) {
    std::size_t put = 0;
    const Fault fault = host::WriteAt(database.file.file, next, left, database.written, put);
    if (fault != Fault::None || put == 0) {
      // A write that stores nothing and says no more is a full disk.  The
      // words are made before the new file goes, whose removal has words of
      // its own.
      const std::string error =
          fault != Fault::None ? FaultText("cannot write", database.name, fault)
                               : "cannot write " + ShownName(database.name) + ": the disk is full";
      return error + DiscardNewDatabase(database);
    }
    next += put;
    left -= put;
    database.written += static_cast<std::int64_t>(put);
  }
  return {};
}

std::string FinishNewDatabase(NewDatabase& database) {
  if (!host::IsOpen(database.file.file)) {
    if (std::string error = MakeNewFile(database); !error.empty()) return error;
  }
  Fault fault = host::SyncFile(database.file.file);
  const Fault closed = host::Close(database.file.file);
  if (fault == Fault::None) fault = closed;
  if (fault != Fault::None) {
    const std::string error = FaultText("cannot write", database.name, fault);
    return error + DiscardNewDatabase(database);
  }
  if (const Fault renamed =
          host::RenameEntry(database.where.directory, database.temporary, database.target);
      renamed != Fault::None) {
    const std::string error = FaultText("cannot replace", database.name, renamed);
    return error + DiscardNewDatabase(database);
  }
  database.temporary.clear();
  // The rename itself lasts once the directory is on disk.
  host::SyncDirectory(database.where.directory);
  return {};
}

NewDatabase::~NewDatabase() { DiscardNewDatabase(*this); }

std::string DiscardNewDatabase(NewDatabase& database) {
  host::Close(database.file.file);
  if (database.temporary.empty()) return {};
  const std::string temporary = database.temporary;
  database.temporary.clear();
  const Fault removed = host::RemoveEntry(database.where.directory, temporary);
  if (removed == Fault::None) return {};
  return "; " + ShownName(temporary) + " is left behind: " + removed.words;
}

std::string OpenToRead(const std::string& path, host::HeldFile& out) {
  host::HeldDirectory start;
  std::string rest;
  if (std::string error = OpenStart(path, start, rest); !error.empty()) return error;
  if (const Fault fault = host::OpenFile(start.directory, rest, host::Mode::ReadOnly, out.file);
      fault != Fault::None) {
    return OpenError(fault, path);
  }
  return {};
}

bool SameFile(const std::string& a, const std::string& b) {
  host::HeldFile first;
  host::HeldFile second;
  host::FileStatus one;
  host::FileStatus other;
  return OpenToRead(a, first).empty() && OpenToRead(b, second).empty() &&
         host::StatusOf(first.file, one) == Fault::None &&
         host::StatusOf(second.file, other) == Fault::None &&
         Same(IdentityOf(one), IdentityOf(other));
}

std::string UserWords(const HostUser& user) {
  const std::string number = std::to_string(user.id);
  return user.name == number ? "user " + number : user.name + " (" + number + ")";
}

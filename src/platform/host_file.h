#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

/// The host's file services as the file slot and oskiver-db use them.  Every
/// call gives a Fault: Fault::None when it did what it says, otherwise the
/// kind of refusal the host met, in terms the callers give failures for, with
/// that call's own words for it.  The host's own error numbers stay inside
/// this layer.
namespace host {

/// An open file: a descriptor on POSIX, a handle on Windows; kNoFile when none.
struct File {
  std::intptr_t value = -1;
};

/// No open file.
inline constexpr File kNoFile{};

/// True when `file` holds an open file.
inline bool IsOpen(File file) { return file.value != kNoFile.value; }

/// The users besides root who may write a directory and so, where it is
/// not sticky, rename any of its entries, root's own among them: everyone,
/// the members of a group, the directory's owner.
struct Writers {
  bool everyone = false;
  std::vector<std::uint32_t> groups;
  std::vector<std::uint32_t> users;
  bool Any() const { return everyone || !groups.empty() || !users.empty(); }
};

/// A directory a path is walked through: a descriptor on POSIX; on Windows
/// the directory's path (files there are opened by full path), value unused.
/// `others_write` is set when users other than the acting user and the
/// superuser can change its entries: its group or everyone may write it, or
/// it belongs to another user (on Windows: its access list lets Everyone,
/// Users or Authenticated Users write it).  In such a directory a link is
/// followed only when it is the acting user's, the directory owner's or the
/// superuser's and has no second hard link, a file with more than one hard
/// link is never opened, and an existing file is written only when it is
/// the acting user's, or the directory owner's where nobody who may write
/// the directory gains by it (sticky: nobody renames another's entry; not
/// sticky: everyone who may write the directory may write the file).
/// Acting as the superuser, nothing is written where those users can rename
/// entries on the way (`renamers`, and the directory's own writers when it
/// is not sticky), and a file read there must be one they may all read.
struct Directory {
  std::intptr_t value = -1;
  std::string path;
  bool others_write = false;
  std::int64_t acting = -1;       ///< POSIX: the user it was judged for, asked once when the
                                  ///< walk's first directory was opened; -1 when never asked
  std::uint32_t owner = 0;        ///< POSIX: the directory's owner, group and mode bits
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;
  Writers renamers;               ///< who could rename entries on the way here
  /// POSIX: the device whose file system a file opened from here was found
  /// to be none of the kernel's: the next file on it is not asked again.
  mutable std::optional<std::uint64_t> plain_device;
};

struct HeldDirectory;

/// How a file is opened.  ReadText reads what a text may come from: a disk
/// file, a pipe, a terminal or a character device, never a directory.
enum class Mode { ReadWrite, WriteOnly, ReadOnly, Create, ReadText };

/// The kinds of what a host call ran into.
enum class FaultKind {
  None,
  NotFound,      ///< the file does not exist
  PathNotFound,  ///< a directory of the path is missing or not a directory
  Exists,        ///< a file to be created exists already
  AccessDenied,  ///< refused, but a narrower access may still be granted
  ReadOnlyDisk,  ///< the disk or file system is write-protected
  Sharing,       ///< another process holds the file: a lock or sharing violation
  NameTooLong,   ///< a name or the path is longer than the host takes
  TooManyFiles,  ///< no descriptor or handle left, for the process or the system
  NoDevice,      ///< the device or drive does not exist
  NotReady,      ///< the drive is not ready
  DiskFull,      ///< no room left: disk, quota or file size limit
  DeviceError,   ///< the device failed to read or write
  NoLocks,       ///< the file system keeps no locks
  NotRegular,    ///< a directory, FIFO, device or anything else not a disk file
  Untrusted,     ///< in a directory others can write: a link of another user, a
                 ///< hard-linked file, or a file to write that is another user's
  Other,         ///< any other refusal
};

/// What a host call ran into: its kind, and the words of that one call for
/// it (the host's own, or the rule's that refused it; empty for None and
/// for a refusal with nothing more to say).  The words travel with the
/// fault they belong to: a message takes them from the fault it names.
/// Compares and switches as its kind.
struct Fault {
  using enum FaultKind;
  FaultKind kind = FaultKind::None;
  std::string words;
  Fault() = default;
  Fault(FaultKind fault_kind, std::string fault_words = {})  // NOLINT: a kind is a fault
      : kind(fault_kind), words(std::move(fault_words)) {}
  operator FaultKind() const { return kind; }  // NOLINT: compared and switched as its kind
};

/// True where names may start with a drive letter ("D:"): Windows.
extern const bool kDriveLetters;

/// Sets how the refusals' words name a user by number: "user N" until a
/// program sets `words` (oskiver-db names them "name (N)" from the user
/// database; a posting run sets none, and so looks no user up for them).
void SetUserWords(std::string (*words)(std::uint32_t));

/// Opens the directory a path starts from: on `drive` (0 for the current
/// drive; a host without drive letters knows no other), its root or its
/// current directory.
Fault OpenStartDirectory(char drive, bool from_root, Directory& out);

/// Judges `directory` again for `user`, whom the process acts as from now
/// on (root having taken the identity of the directory's owner): who besides
/// that user and the superuser may change its entries.  Nothing on a host
/// without such owners (Windows).
void ActAs(Directory& directory, std::uint32_t user);

/// Opens the directory a host path starts from (the root, a drive's root or
/// current directory, or the current directory) and gives in `rest` what is
/// left of the path to walk from there: OpenFile(out, rest, ...) opens it.
Fault OpenPathStart(std::string_view path, Directory& out, std::string& rest);

/// Opens the directory `name` inside `in`: one entry or a path of several,
/// every link on the way followed under the rule of its own directory.
Fault OpenDirectory(const Directory& in, const std::string& name, Directory& out);

/// Walks `path` (one entry or several) from `in` to the directory that
/// holds its last entry, following every link on the way and a link at the
/// end, each under the rule of its own directory (at most 40 links):
/// `where` is that directory, held, and `leaf` the name of an entry there
/// that is no link, or of none.  What a new file replaces is found so.
Fault Locate(const Directory& in, const std::string& path, HeldDirectory& where,
             std::string& leaf);

/// A look FindEntry took at an entry it found as spelled (POSIX), which the
/// open of that entry in the same directory takes instead of looking again:
/// the open judges what it opened on its own descriptor all the same (its
/// type, device and inode, its links).  Empty `name`: none was taken.
struct EntryLook {
  std::string name;
  std::intptr_t in = -1;  ///< the directory it was taken in
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t mode = 0;  ///< type and permission bits
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint64_t links = 0;
  std::int64_t size = 0;
};

/// The entry of `in` to use for `name`: the exact spelling when it exists,
/// otherwise the first entry in byte order that matches regardless of letter
/// case; nothing when neither exists.  A listing that fails gives its fault,
/// not "nothing".  `look`, when given, takes the look at the entry found as
/// spelled, for its open.
Fault FindEntry(const Directory& in, const std::string& name, std::optional<std::string>& found,
                EntryLook* look = nullptr);

/// Opens (or with Mode::Create, creates anew and opens for reading and
/// writing) the file `name` inside `in` (one entry or a path of several),
/// shared with other processes and without blocking on FIFOs or devices.
/// Links are followed as Locate follows them; the file found is judged
/// under the rule of its directory before a byte is read or written, and
/// again on the open file: only a regular disk file is opened (with
/// ReadText, anything but a directory or a file of the kernel's own file
/// systems).  The one open of every file of both programs.  `looked`, when
/// FindEntry took it for this entry of `in`, stands for the open's own look
/// before the open.
Fault OpenFile(const Directory& in, const std::string& name, Mode mode, File& out,
               const EntryLook* looked = nullptr);

/// Locks the whole file, shared or exclusive, for as long as it is open;
/// waits up to `wait_ms` for a conflicting lock.  Fault::Sharing when the wait
/// ran out; Fault::NoLocks where the file system keeps no locks, the one
/// answer after which a caller goes on without a lock.
Fault LockWholeFile(File file, bool exclusive, int wait_ms);

/// Lets go of the lock LockWholeFile took, of either kind.
void UnlockWholeFile(File file);

/// Keeps the open file, and the lock taken on it, for `seconds`, then gives
/// Fault::None.  Ctrl+C, SIGTERM or SIGHUP meanwhile (on Windows Ctrl+C,
/// Ctrl+Break or the console's closing) closes the file, which lets go of
/// the lock at once, and ends the program as that signal ends any program
/// (exit 130, 143, 129; on Windows the code of Ctrl+C); a signal ignored
/// since the program started stays ignored.  A wait the host refuses gives
/// its fault.
Fault HoldLocked(File file, int seconds);

/// Reads up to `size` bytes at `offset`, as many as the file holds there;
/// `got` is the count read.
Fault ReadAt(File file, std::uint8_t* buffer, std::size_t size, std::int64_t offset,
             std::size_t& got);

/// Writes `size` bytes at `offset` in one write; `put` is the count stored.
Fault WriteAt(File file, const std::uint8_t* buffer, std::size_t size, std::int64_t offset,
              std::size_t& put);

/// Writes `size` bytes at the end of the file open as `file` as its file
/// system finds it at the moment of the write, in one write; `put` is the
/// count stored.  Where the file is shared by several machines, the server
/// puts them at its true end, whatever size this machine's client has
/// cached: on POSIX through a second open file of the same file, opened for
/// appending under the name it was opened by (`name` in `in`, with the
/// lookup's look at it) and through every rule of an open for writing (a
/// FUSE client hands the server an append only for a file opened so), or,
/// where the name no longer leads to that file, with O_APPEND set on its
/// descriptor for this write; on Windows as a write to the end of file,
/// which an SMB client hands the server as such.  Where the bytes went is
/// not told here: the file, looked at after the write, tells it.  Only for a
/// file open for writing.
Fault Append(const Directory& in, const std::string& name, const EntryLook* looked, File file,
             const std::uint8_t* buffer, std::size_t size, std::size_t& put);

/// Cuts the file to `length` bytes.
Fault Truncate(File file, std::int64_t length);

/// The file's size in bytes as its file system holds it right now, for the
/// place of a record taken under the lock: on Linux asked past the caches of
/// a network file system's client (statx with AT_STATX_FORCE_SYNC); on
/// Windows the open handle's, which an SMB client may cache only while no
/// other machine has the file open.
Fault SizeOf(File file, std::int64_t& size);

/// What an open file is.
struct FileStatus {
  std::uint64_t volume = 0;      ///< with `index`, what tells one file from another
  std::uint64_t index = 0;
  std::int64_t size = 0;
  std::uint32_t permissions = 0; ///< POSIX: the mode's 0777 bits; Windows: the attributes
  std::uint32_t links = 1;       ///< the file's hard links
  std::uint32_t owner = 0;       ///< the owning user's number; 0 where the host has none
  std::uint32_t group = 0;       ///< the owning group's number; 0 where the host has none
  bool regular = false;          ///< a disk file (a pipe or a terminal is none)
};

/// Looks at the open file.
Fault StatusOf(File file, FileStatus& status);

/// Looks at the open directory itself.
Fault StatusOf(const Directory& directory, FileStatus& status);

/// Reads the next bytes of a file read from start to end (a pipe, a
/// terminal, a text), up to `size`; `got` is 0 at its end.
Fault ReadNext(File file, std::uint8_t* buffer, std::size_t size, std::size_t& got);

/// The standard input as a file of this layer, for a command that reads it
/// itself with ReadNext; it is the process's, never closed here.
File StandardInput();

/// The permissions a new file made from a source of permissions `source`
/// takes, as a copy of it by cp would: on POSIX the source's 0777 bits the
/// umask leaves (a source with no permissions of its own, a pipe, counts as
/// 0666); on Windows none of its own.
std::uint32_t NewFilePermissions(std::uint32_t source);

/// Fault::Untrusted when the entry `name` of `in` exists, in a directory
/// others can write, and is not the acting user's: such a file is not
/// replaced by a new one.  Fault::None otherwise.
Fault MayReplace(const Directory& in, const std::string& name);

/// Creates in `in` a new hidden file beside the entry `beside`, that no
/// lookup of that entry's name matches, with `permissions`, open for
/// reading and writing; `name` is its entry.  Nothing existing is opened.
/// With `group` (POSIX), the file is given that group where the acting user
/// may; where not, the group it has is given no more than everyone else.
Fault CreateHiddenFile(const Directory& in, const std::string& beside, std::uint32_t permissions,
                       std::optional<std::uint32_t> group, File& out, std::string& name);

/// Gives the entry `from` of `in` the name `to`, in place of what `to` was.
Fault RenameEntry(const Directory& in, const std::string& from, const std::string& to);

/// Removes the entry `name` of `in`.
Fault RemoveEntry(const Directory& in, const std::string& name);

/// Makes what was written to the file last on its disk.
Fault SyncFile(File file);

/// Makes the directory's entries last on its disk; where the host cannot,
/// nothing is done.
Fault SyncDirectory(const Directory& directory);

/// Closes the file and makes `file` kNoFile; a close that fails (a write the
/// host had not yet stored) gives its fault.  Closing kNoFile does nothing.
Fault Close(File& file);

/// Closes the directory; closing one not open does nothing.
void Close(Directory& directory);

/// An open file owned by its holder: closed, without a check, when the
/// holder goes or takes another; Close(held.file) closes it with one first.
/// Moved, never copied.
struct HeldFile {
  File file;
  HeldFile() = default;
  HeldFile(HeldFile&& other) noexcept : file(std::exchange(other.file, kNoFile)) {}
  HeldFile& operator=(HeldFile&& other) noexcept {
    if (this != &other) {
      Close(file);
      file = std::exchange(other.file, kNoFile);
    }
    return *this;
  }
  ~HeldFile() { Close(file); }
};

/// A directory owned by its holder, closed when the holder goes or takes
/// another.  Moved, never copied.
struct HeldDirectory {
  Directory directory;
  HeldDirectory() = default;
  HeldDirectory(HeldDirectory&& other) noexcept
      : directory(std::exchange(other.directory, Directory{})) {}
  HeldDirectory& operator=(HeldDirectory&& other) noexcept {
    if (this != &other) {
      Close(directory);
      directory = std::exchange(other.directory, Directory{});
    }
    return *this;
  }
  ~HeldDirectory() { Close(directory); }
};

/// Fault::Untrusted, in words that say who, when the process acts as the
/// superuser and users other than root can rename the entries of
/// `directory` or of a directory on the way to it (they may write it and it
/// is not sticky): root writes nothing there, since any of its own files
/// could stand under the name it writes.  Fault::None otherwise, and always
/// on a host without such owners (Windows).  The commands that only read
/// there give the same words as a warning.
Fault RootMayWriteIn(const Directory& directory);

/// The ways out of a directory where others can rename root's entries, in
/// the order to try them, for the refusal, check and the warnings; `shown`
/// is the directory as the message names it.
std::string RenameFixes(const std::string& shown);


}  // namespace host

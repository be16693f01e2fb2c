#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>
#include <algorithm>
#include <iterator>

#include "platform/descriptor-posix.h"
#include "platform/host_file.h"
#include "platform/kernel_file_system-posix.h"
#include "platform/stream_guard-posix.h"
#include "platform/system_calls-posix.h"
#include "platform/whole_file_lock-posix.h"

namespace host {

namespace {

/// A descriptor this file opened for a look of its own, closed when it goes;
/// errno is kept across the close, for the fault of the call before it.
struct HeldDescriptor {
  int fd;
  explicit HeldDescriptor(int opened) : fd(opened) {}
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;
  ~HeldDescriptor() {
    if (fd < 0) return;
    const int error = errno;
    sys.close(fd);
    errno = error;
  }
};

/// Retries a call that a signal interrupted.
template <class Call>
auto Retry(Call call) {
  for (;;) {
    auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

/// An open, retried as Retry does, whose descriptor is kept off the
/// standard streams' numbers: every descriptor this file makes comes so.
template <class Call>
int Opened(Call call) {
  return OffStandardStreams(Retry(call));
}

/// The kind of an error number, outside the lock calls.
Fault KindOf(int error) {
  switch (error) {
    case 0: return Fault::None;
    case ENOENT: return Fault::NotFound;
    case ENOTDIR: return Fault::PathNotFound;
    case EEXIST: return Fault::Exists;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return Fault::AccessDenied;  // a running program's file can still be read
    case EROFS: return Fault::ReadOnlyDisk;
    case EAGAIN: return Fault::Sharing;
    case ENAMETOOLONG: return Fault::NameTooLong;
    case EMFILE:
    case ENFILE: return Fault::TooManyFiles;
    case ENXIO:
    case ENODEV: return Fault::NoDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Fault::DiskFull;
    case EIO: return Fault::DeviceError;
    default: return Fault::Other;
  }
}

/// The fault of a failed call: the kind of its error, with the host's words.
Fault Failed(int error) { return Fault(KindOf(error), std::strerror(error)); }

#ifdef O_PATH
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
/// An entry opened for a look: nothing is read or written, a device or FIFO
/// does nothing, a link is the link itself.
constexpr int kLookFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kLookFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
#endif

/// True when a descriptor opened for reading only lies on a file system
/// mounted read-only: the open fell back to reading because the disk is
/// write-protected, not because the file is.
bool OpenedReadOnlyOnReadOnlyDisk(int fd) {
  const int flags = sys.fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return false;
  struct statvfs disk{};
  return sys.fstatvfs(fd, &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0;
}

/// Fault::NotRegular when the file system of a descriptor is one of the
/// kernel's own, whose "files" are windows on the kernel (procfs, sysfs and
/// their kin): they call themselves regular files of no size, and a write
/// into one changes the machine, not a disk.  The refusal's words name it.
Fault RefuseKernelFileSystem(int fd) {
#ifdef __linux__
  struct statfs disk{};
  if (sys.fstatfs(fd, &disk) != 0) return Failed(errno);
  // The field's type differs between CPUs; the magic numbers are 32 bits.
  if (const auto name = KernelFileSystem(static_cast<std::uint32_t>(disk.f_type))) {
    return Fault(Fault::NotRegular, "it is one of the kernel's (" + std::string(*name) + ")");
  }
#else
  (void)fd;
#endif
  return Fault::None;
}

/// The refusal of what is no disk file, with no words of its own.
Fault NotADiskFile() { return Fault::NotRegular; }

/// The most links one walk follows: the kernel's own bound on the links of
/// one path.
constexpr int kMostLinks = 40;

/// A refusal of the rule, in its words: Fault::Untrusted, or the `kind`
/// given.
Fault Refused(std::string words, FaultKind kind = Fault::Untrusted) {
  return Fault(kind, std::move(words));
}

/// How the refusals name a user; nothing: "user N".
std::string (*g_user_words)(std::uint32_t) = nullptr;

/// User `id` in the words of a refusal: "user N", or as the program has set
/// (SetUserWords).
std::string UserNamed(std::uint32_t id) {
  return g_user_words ? g_user_words(id) : "user " + std::to_string(id);
}

/// The user the process acts as: the one whose links and files are trusted
/// beside the superuser's.  Asked through the table, as every identity is,
/// once for each directory a path starts from: the directory keeps it, and
/// every walk from it judges by it.  Root taking the owner's identity after
/// the game directory was opened judges that directory again (ActAs); no
/// identity changes after that.
uid_t ActingUser() { return sys.geteuid(); }

/// The user a directory of the caller's was judged for when it was opened.
uid_t ActingUserOf(const Directory& directory) {
  return directory.acting >= 0 ? static_cast<uid_t>(directory.acting) : ActingUser();
}

/// True when users other than `acting` and the superuser can change the
/// entries of the directory looked at as `status`: its group or everyone may
/// write it, sticky or not, or it is another user's.
bool OthersWrite(const struct stat& status, uid_t acting) {
  return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
         (status.st_uid != acting && status.st_uid != 0);
}

/// What the rule needs of a directory: who owns it, its group and mode, and
/// the acting user it is judged for.
struct DirectoryLook {
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t permissions = 0;
  bool others_write = false;
  uid_t acting = 0;
};

/// The rule's look at a directory looked at as `status`, for `acting`.
DirectoryLook LookOf(const struct stat& status, uid_t acting) {
  return {static_cast<std::uint32_t>(status.st_uid), static_cast<std::uint32_t>(status.st_gid),
          static_cast<std::uint32_t>(status.st_mode & 07777), OthersWrite(status, acting),
          acting};
}

/// The rule's look at a directory of the caller's, as it was opened.
DirectoryLook LookOf(const Directory& directory) {
  return {directory.owner, directory.group, directory.permissions, directory.others_write,
          ActingUserOf(directory)};
}

/// The users besides root who may write the directory.
Writers WritersOf(const DirectoryLook& look) {
  Writers writers;
  writers.everyone = (look.permissions & S_IWOTH) != 0;
  if ((look.permissions & S_IWGRP) != 0) writers.groups.push_back(look.group);
  if (look.owner != 0) writers.users.push_back(look.owner);
  return writers;
}

/// Who can rename the directory's entries, root's included: its writers,
/// unless it is sticky, where each renames only what is their own.
Writers RenamersOf(const DirectoryLook& look) {
  if ((look.permissions & S_ISVTX) != 0) return {};
  return WritersOf(look);
}

void Add(Writers& to, const Writers& more) {
  to.everyone = to.everyone || more.everyone;
  to.groups.insert(to.groups.end(), more.groups.begin(), more.groups.end());
  to.users.insert(to.users.end(), more.users.begin(), more.users.end());
}

/// The permission bits of one access (read: 4, write: 2) for the owner,
/// the group and everyone.
struct AccessBits {
  mode_t user;
  mode_t group;
  mode_t other;
};
constexpr AccessBits kRead{S_IRUSR, S_IRGRP, S_IROTH};
constexpr AccessBits kWrite{S_IWUSR, S_IWGRP, S_IWOTH};

/// True when every one of `writers` has the access to the file looked at
/// as `file` by its mode alone: what a name they put there gives them is
/// then no more than they had.
bool AllMay(const Writers& writers, const struct stat& file, const AccessBits& bits) {
  if ((file.st_mode & bits.other) != 0) return true;
  if (writers.everyone) return false;
  const bool groups = std::ranges::all_of(writers.groups, [&](std::uint32_t group) {
    return file.st_gid == group && (file.st_mode & bits.group) != 0;
  });
  const bool users = std::ranges::all_of(writers.users, [&](std::uint32_t user) {
    return file.st_uid == user && (file.st_mode & bits.user) != 0;
  });
  return groups && users;
}

/// Who may write, in words: "everyone may write it", ...
std::string WritersWords(const Writers& writers) {
  std::string words;
  const auto add = [&](const std::string& more) { words += (words.empty() ? "" : ", ") + more; };
  if (writers.everyone) return "everyone";
  for (const std::uint32_t group : writers.groups) add("the group " + std::to_string(group));
  for (const std::uint32_t user : writers.users) add(UserNamed(user));
  return words;
}

/// Sets the rule's look of a directory just opened as `fd`, for the acting
/// user, asked here.
Fault LookAtDirectory(int fd, Directory& directory) {
  struct stat status{};
  if (sys.fstat(fd, &status) != 0) return Failed(errno);
  const DirectoryLook look = LookOf(status, ActingUser());
  directory.acting = look.acting;
  directory.owner = look.owner;
  directory.group = look.group;
  directory.permissions = look.permissions;
  directory.others_write = look.others_write;
  return Fault::None;
}

/// A descriptor owned by the walk, closed when it goes or takes another.
struct OwnedDescriptor {
  int fd = -1;
  OwnedDescriptor() = default;
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  void Take(int other) {
    Drop();
    fd = other;
  }
  int Release() { return std::exchange(fd, -1); }
  void Drop() {
    if (fd < 0) return;
    const int error = errno;
    sys.close(fd);
    errno = error;
    fd = -1;
  }
  ~OwnedDescriptor() { Drop(); }
};

/// The entry a walk ended at: a look at it without opening it, or none.
struct Leaf {
  std::string name{'.'};  ///< the last entry's name; "." for the directory itself
  bool exists = false;
  OwnedDescriptor look;  ///< opened for a look only (O_PATH), when the walk was asked for one
  struct stat status{};
  bool magic = false;    ///< a descriptor link of the kernel's own, opened through
};

/// Everything a walk holds: the directory it is in (the caller's, or one of
/// its own) and the rule's look at it, who could have renamed an entry on
/// the way, what is left of the path, the links followed, and the leaf.
struct Walker {
  const Directory* start = nullptr;  ///< the caller's directory the walk started from
  int fd = -1;
  const EntryLook* looked = nullptr;  ///< the caller's look at the last entry, if it took one
  OwnedDescriptor own;
  DirectoryLook here;
  Writers renamers;
  bool on_procfs = false;  ///< known only once a link was met there
  bool procfs_known = false;
  std::vector<std::string> parts;  ///< last first, as the walk takes them from the back
  int links = 0;
  bool follow_last = true;
  bool want_look = false;
  bool done = false;
  Leaf leaf;
};

/// Opens the root a path or a link's target starts from: the process's
/// root as the kernel resolves links from it (/proc/self/root, which also
/// holds in a chroot and under an emulator that lays another tree over "/"
/// for the names it is given), or "/" where /proc is not there.
int OpenRoot() {
  const int root = Opened([&] { return sys.open("/proc/self/root", kDirectoryFlags); });
  if (root >= 0) return root;
  return Opened([&] { return sys.open("/", kDirectoryFlags); });
}

/// Moves the walk into the directory open as `fd`, which it then owns.
Fault Enter(Walker& walk, int fd) {
  walk.own.Take(fd);
  walk.fd = fd;
  walk.procfs_known = false;
  struct stat status{};
  if (sys.fstat(fd, &status) != 0) return Failed(errno);
  walk.here = LookOf(status, walk.here.acting);
  return Fault::None;
}

/// Moves the walk to the process's root.
Fault EnterRoot(Walker& walk) {
  const int root = OpenRoot();
  if (root < 0) return Failed(errno);
  return Enter(walk, root);
}

/// The parts of a path, last first, as the walk takes them from the back.
void PushParts(std::vector<std::string>& parts, std::string_view path) {
  std::vector<std::string> these;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) these.emplace_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  parts.insert(parts.end(), these.rbegin(), these.rend());
}

/// True when the walk's directory lies on the kernel's process file system,
/// whose descriptor links (/proc/self/fd/0) name what no path reaches: a
/// pipe, a socket.  They lead to what the process holds open already.
bool OnProcfs(Walker& walk) {
#ifdef __linux__
  if (!walk.procfs_known) {
    struct statfs disk{};
    walk.on_procfs = sys.fstatfs(walk.fd, &disk) == 0 &&
                     static_cast<std::uint32_t>(disk.f_type) == 0x9fa0;
    walk.procfs_known = true;
  }
  return walk.on_procfs;
#else
  (void)walk;
  return false;
#endif
}

/// Reads the link open for a look as `fd` through its own descriptor.
Fault ReadLink(int fd, const struct stat& status, std::string& target) {
  std::vector<char> to(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 0) + 256);
  for (;;) {
    const ssize_t length = sys.readlinkat(fd, "", to.data(), to.size());
    if (length < 0) return Failed(errno);
    if (static_cast<std::size_t>(length) < to.size()) {
      target.assign(to.data(), static_cast<std::size_t>(length));
      return Fault::None;
    }
    to.resize(to.size() * 2);  // the link changed meanwhile
  }
}

/// The one way the walk ends at an entry: its name, whether it exists, its
/// look, and the descriptor it was looked at through, if any.
Fault EndAt(Walker& walk, const std::string& name, const struct stat* status, int look = -1) {
  walk.leaf.name = name;
  walk.leaf.exists = status != nullptr;
  if (status) walk.leaf.status = *status;
  walk.leaf.look.Take(look);
  walk.done = true;
  return Fault::None;
}

/// ".": the walk ends at the directory it is in, looked at through a
/// descriptor of its own.
Fault EndAtDirectoryItself(Walker& walk) {
  const int look = Opened([&] { return sys.openat(walk.fd, ".", kDirectoryFlags); });
  if (look < 0) return Failed(errno);
  struct stat status{};
  if (sys.fstat(look, &status) != 0) {
    const int error = errno;
    sys.close(look);
    return Failed(error);
  }
  return EndAt(walk, ".", &status, look);
}

/// "..": the walk goes up to the parent directory.
Fault StepUp(Walker& walk) {
  const int up = Opened([&] { return sys.openat(walk.fd, "..", kDirectoryFlags); });
  if (up < 0) return Failed(errno);
  return Enter(walk, up);
}

/// A directory on the way: the walk goes into it.
Fault StepIntoDirectory(Walker& walk, OwnedDescriptor& look, const struct stat& status) {
  if (!S_ISDIR(status.st_mode)) return Failed(ENOTDIR);
  return Enter(walk, look.Release());
}

/// A descriptor link of the kernel's process file system at the end: what
/// it leads to is looked at through the kernel's own following of it.
Fault EndAtMagicLink(Walker& walk, const std::string& name) {
  OwnedDescriptor look;
  look.Take(Opened([&] { return sys.openat(walk.fd, name.c_str(), O_PATH | O_CLOEXEC); }));
  struct stat status{};
  if (look.fd < 0 || sys.fstat(look.fd, &status) != 0) return Failed(errno);
  walk.leaf.magic = true;
  return EndAt(walk, name, &status, look.Release());
}

/// Whether the rule of the walk's directory lets the link looked at as
/// `status` be followed: in a directory others can write, only a link of
/// the acting user, the directory's owner or root, with no second hard link
/// (which could stand under any name).
Fault JudgeLink(const Walker& walk, const std::string& name, const struct stat& status) {
  if (!walk.here.others_write) return Fault::None;
  const uid_t owner = status.st_uid;
  if (owner != walk.here.acting && owner != 0 && owner != walk.here.owner) {
    return Refused(name + " is a link of " + UserNamed(owner) +
                   " in a directory others can write");
  }
  if (status.st_nlink > 1) {
    return Refused(name + " is a link with " + std::to_string(status.st_nlink) +
                   " hard links in a directory others can write");
  }
  return Fault::None;
}

/// A link: judged, then its target walked the same way from the link's own
/// directory (or the root), or at the end on the process file system, the
/// descriptor it stands for.
Fault FollowLink(Walker& walk, const std::string& name, OwnedDescriptor& look,
                 const struct stat& status) {
  if (const Fault fault = JudgeLink(walk, name, status); fault != Fault::None) return fault;
  if (walk.parts.empty() && OnProcfs(walk)) return EndAtMagicLink(walk, name);
  if (++walk.links > kMostLinks) return Failed(ELOOP);
  std::string target;
  if (const Fault fault = ReadLink(look.fd, status, target); fault != Fault::None) return fault;
  if (target.empty()) return Failed(ENOENT);
  if (target.starts_with('/')) {
    if (const Fault fault = EnterRoot(walk); fault != Fault::None) return fault;
  }
  PushParts(walk.parts, target);
  // A link to "/" or "." names the directory it leads to.
  if (walk.parts.empty()) walk.parts.emplace_back(".");
  return Fault::None;
}

/// The last entry looked at by name, without a descriptor, where the
/// caller needs none: the open that follows is judged again on its own
/// handle.  `handled` is false when it is a link to follow, which then
/// needs a look through a descriptor of its own.
Fault EndAtLeafByName(Walker& walk, const std::string& name, bool& handled) {
  handled = true;
  struct stat status{};
  if (const EntryLook* looked = walk.looked;
      looked && looked->in == walk.fd && looked->name == name) {
    // Taken by the lookup of the name in this same directory (no other
    // descriptor has its number while it is open): the look by name it
    // would take again.
    status.st_dev = static_cast<dev_t>(looked->device);
    status.st_ino = static_cast<ino_t>(looked->inode);
    status.st_mode = static_cast<mode_t>(looked->mode);
    status.st_uid = static_cast<uid_t>(looked->owner);
    status.st_gid = static_cast<gid_t>(looked->group);
    status.st_nlink = static_cast<nlink_t>(looked->links);
    status.st_size = static_cast<off_t>(looked->size);
  } else if (sys.fstatat(walk.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Failed(errno);
    return EndAt(walk, name, nullptr);  // missing: a new file would go here
  }
  if (S_ISLNK(status.st_mode) && walk.follow_last) {
    handled = false;
    return Fault::None;
  }
  return EndAt(walk, name, &status);
}

/// One entry of the path, taken in the walk's directory: looked at through
/// a descriptor of its own, which nothing can give to another file
/// meanwhile, and then a link followed, a directory entered or the walk
/// ended at it.
Fault StepTo(Walker& walk, const std::string& name) {
  const bool last = walk.parts.empty();
  // Whoever could rename entries here could have put anything under it.
  Add(walk.renamers, RenamersOf(walk.here));
  if (last && !walk.want_look) {
    bool handled = false;
    if (const Fault fault = EndAtLeafByName(walk, name, handled); handled) return fault;
  }
  OwnedDescriptor look;
  look.Take(Opened([&] { return sys.openat(walk.fd, name.c_str(), kLookFlags); }));
  if (look.fd < 0) {
    if (errno == ENOENT && last) return EndAt(walk, name, nullptr);
    return Failed(errno);
  }
  struct stat status{};
  if (sys.fstat(look.fd, &status) != 0) return Failed(errno);
  if (S_ISLNK(status.st_mode) && (walk.follow_last || !last)) {
    return FollowLink(walk, name, look, status);
  }
  if (!last) return StepIntoDirectory(walk, look, status);
  return EndAt(walk, name, &status, look.Release());
}

/// Walks `path` from `in`, entry by entry, each opened for a look only from
/// the directory held before it: a link is followed (its target walked the
/// same way from the link's own directory) only where its directory's rule
/// lets it, at most kMostLinks of them.  The walk ends in the directory that
/// holds the last entry, with a look at that entry when it exists; a link
/// at the end is followed when `follow_last`, and is the leaf otherwise.
Fault Walk(const Directory& in, std::string_view path, bool follow_last, bool want_look,
           Walker& walk) {
  walk.start = &in;
  walk.fd = Fd(in);
  walk.here = LookOf(in);
  walk.renamers = in.renamers;
  walk.follow_last = follow_last;
  walk.want_look = want_look;
  if (path.starts_with('/')) {
    if (const Fault fault = EnterRoot(walk); fault != Fault::None) return fault;
  }
  PushParts(walk.parts, path);
  while (!walk.parts.empty()) {
    const std::string name = std::move(walk.parts.back());
    walk.parts.pop_back();
    if (name == ".") continue;
    const Fault fault = name == ".." ? StepUp(walk) : StepTo(walk, name);
    if (fault != Fault::None || walk.done) return fault;
  }
  // The path names the directory the walk is in.
  return EndAtDirectoryItself(walk);
}

/// True when the existing file looked at as `file`, in the directory looked
/// at as `here`, may be written by the acting user: anywhere when others
/// cannot write the directory; else when it is the acting user's own, or
/// the directory owner's where no one who may write the directory gains by
/// it: in a sticky one nobody renames another's entry, in another everyone
/// who may write the directory may write that file too.
bool MayWriteExisting(const DirectoryLook& here, const struct stat& file) {
  if (!here.others_write || file.st_uid == here.acting) return true;
  if (file.st_uid != here.owner) return false;
  return (here.permissions & S_ISVTX) != 0 || AllMay(WritersOf(here), file, kWrite);
}

/// Refuses a write by root where others can rename entries on the way.
Fault RefuseRootWrite(const std::string& name, const Writers& renamers) {
  return Refused(name + ": " + WritersWords(renamers) +
                 " can rename entries on the way to it, and root writes nothing there");
}

/// The superuser's rule where others can rename entries on the way: it
/// writes nothing there, and reads only what all of them may read.
Fault JudgeForRoot(const Walker& walk, Mode mode) {
  if (walk.here.acting != 0 || !walk.renamers.Any()) return Fault::None;
  const Leaf& leaf = walk.leaf;
  if (mode != Mode::ReadOnly && mode != Mode::ReadText) {
    return RefuseRootWrite(leaf.name, walk.renamers);
  }
  if (!S_ISREG(leaf.status.st_mode) || AllMay(walk.renamers, leaf.status, kRead)) {
    return Fault::None;
  }
  return Refused(leaf.name + ": " + WritersWords(walk.renamers) +
                 " can rename entries on the way to it, and not all of them may read it");
}

/// The refusal of a file with several hard links in a directory others can
/// write: its owner is its target's, and no owner makes one safe there.
Fault RefuseHardLinks(const std::string& name, nlink_t links) {
  return Refused(name + " has " + std::to_string(links) +
                 " hard links in a directory others can write");
}

/// The rule of the leaf's directory and the kind of file each open takes,
/// judged on a look at the leaf before it is opened.
Fault JudgeLeaf(const Walker& walk, Mode mode) {
  const Leaf& leaf = walk.leaf;
  const struct stat& status = leaf.status;
  if (S_ISDIR(status.st_mode)) return NotADiskFile();
  if (mode != Mode::ReadText && !S_ISREG(status.st_mode)) return NotADiskFile();
  // A FIFO's reader waits for whoever writes it: only one of the acting
  // user's or root's is read, wherever it is.
  if (S_ISFIFO(status.st_mode) && !leaf.magic && status.st_uid != walk.here.acting &&
      status.st_uid != 0) {
    return Refused(leaf.name + " is a FIFO of " + UserNamed(status.st_uid));
  }
  if (leaf.magic) return Fault::None;
  if (const Fault fault = JudgeForRoot(walk, mode); fault != Fault::None) return fault;
  if (!walk.here.others_write) return Fault::None;
  if (status.st_nlink > 1) return RefuseHardLinks(leaf.name, status.st_nlink);
  const bool writes = mode == Mode::ReadWrite || mode == Mode::WriteOnly;
  if (writes && !MayWriteExisting(walk.here, status)) {
    // As a file the host will not let the run write: it may still be read.
    return Refused(leaf.name + " belongs to " + UserNamed(status.st_uid) +
                       " in a directory others can write, and is not written",
                   Fault::AccessDenied);
  }
  return Fault::None;
}

/// Gives the walk's directory to `out`: the walk's own, or a new descriptor
/// of the caller's, with the rule's look at it.
Fault HandOver(Walker& walk, Directory& out) {
  out = Directory{};
  int fd = walk.own.Release();
  if (fd < 0) {
    fd = Opened([&] { return sys.openat(walk.fd, ".", kDirectoryFlags); });
    if (fd < 0) return Failed(errno);
  }
  out.value = fd;
  out.acting = walk.here.acting;
  out.owner = walk.here.owner;
  out.group = walk.here.group;
  out.permissions = walk.here.permissions;
  out.others_write = walk.here.others_write;
  out.renamers = std::move(walk.renamers);
  return Fault::None;
}

/// Who could rename entries of the directory or on the way to it.
Writers RenamersThrough(const Directory& directory) {
  Writers renamers = directory.renamers;
  Add(renamers, RenamersOf(LookOf(directory)));
  return renamers;
}

/// Letter case matters nowhere in a DOS name: only a to z and A to Z are
/// folded, every other byte compares as itself.
bool SameRegardlessOfCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

const bool kDriveLetters = false;

void SetUserWords(std::string (*words)(std::uint32_t)) { g_user_words = words; }

Fault OpenStartDirectory(char drive, bool from_root, Directory& out) {
  out = Directory{};
  // Names here carry no drive letter: every path lies on the one tree.
  if (drive != 0) return Failed(ENXIO);
  const int fd = from_root ? OpenRoot() : Opened([&] { return sys.open(".", kDirectoryFlags); });
  if (fd < 0) return Failed(errno);
  out.value = fd;
  if (const Fault fault = LookAtDirectory(fd, out); fault != Fault::None) {
    Close(out);
    return fault;
  }
  return Fault::None;
}

void ActAs(Directory& directory, std::uint32_t user) {
  struct stat look{};
  look.st_uid = static_cast<uid_t>(directory.owner);
  look.st_mode = static_cast<mode_t>(directory.permissions);
  directory.acting = user;
  directory.others_write = OthersWrite(look, static_cast<uid_t>(user));
}

Fault OpenPathStart(std::string_view path, Directory& out, std::string& rest) {
  const bool from_root = path.starts_with('/');
  rest = from_root ? std::string(path.substr(path.find_first_not_of('/') == std::string_view::npos
                                                 ? path.size()
                                                 : path.find_first_not_of('/')))
                   : std::string(path);
  return OpenStartDirectory(0, from_root, out);
}

Fault OpenDirectory(const Directory& in, const std::string& name, Directory& out) {
  out = Directory{};
  Walker walk;
  if (const Fault fault = Walk(in, name, true, true, walk); fault != Fault::None) return fault;
  if (!walk.leaf.exists) return Failed(ENOENT);
  if (!S_ISDIR(walk.leaf.status.st_mode)) return Failed(ENOTDIR);
  const DirectoryLook look = LookOf(walk.leaf.status, walk.here.acting);
  out.value = walk.leaf.look.Release();
  out.acting = look.acting;
  out.owner = look.owner;
  out.group = look.group;
  out.permissions = look.permissions;
  out.others_write = look.others_write;
  out.renamers = std::move(walk.renamers);
  return Fault::None;
}

Fault Locate(const Directory& in, const std::string& path, HeldDirectory& where,
             std::string& leaf_name) {
  Close(where.directory);
  Walker walk;
  if (const Fault fault = Walk(in, path, true, false, walk); fault != Fault::None) return fault;
  const Leaf& leaf = walk.leaf;
  if (leaf.name == "." || (leaf.exists && S_ISDIR(leaf.status.st_mode))) {
    return NotADiskFile();
  }
  leaf_name = leaf.name;
  return HandOver(walk, where.directory);
}

Fault FindEntry(const Directory& in, const std::string& name, std::optional<std::string>& found,
                EntryLook* look) {
  found.reset();
  if (look) *look = EntryLook{};
  if (name == "." || name == "..") {
    found = name;
    return Fault::None;
  }
  struct stat status{};
  if (sys.fstatat(Fd(in), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    // The name as spelled exists (a link as itself: the open judges it).
    found = name;
    if (look) {
      *look = EntryLook{name,
                        in.value,
                        static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::uint32_t>(status.st_mode),
                        static_cast<std::uint32_t>(status.st_uid),
                        static_cast<std::uint32_t>(status.st_gid),
                        static_cast<std::uint64_t>(status.st_nlink),
                        static_cast<std::int64_t>(status.st_size)};
    }
    return Fault::None;
  }
  // A look that fails otherwise than for a missing name cannot tell whether
  // the directory holds the name in another letter case.
  if (errno != ENOENT) return Failed(errno);

  HeldDescriptor listing{
      Opened([&] { return sys.openat(Fd(in), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); })};
  if (listing.fd < 0) return Failed(errno);
  DIR* entries = sys.fdopendir(listing.fd);
  if (!entries) return Failed(errno);
  // The listing owns the descriptor from now on, and closes it.
  listing.fd = -1;
  std::optional<std::string> best;
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = sys.readdir(entries);
    if (!entry) {
      error = errno;
      break;
    }
    if (!SameRegardlessOfCase(entry->d_name, name.c_str())) continue;
    if (!best || std::strcmp(entry->d_name, best->c_str()) < 0) best = entry->d_name;
  }
  sys.closedir(entries);
  if (error != 0) return Failed(error);
  found = best;
  return Fault::None;
}

namespace {

/// The open's flags for a mode.
int FlagsOf(Mode mode) {
  const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  switch (mode) {
    case Mode::ReadWrite: return flags | O_RDWR;
    case Mode::WriteOnly: return flags | O_WRONLY;
    case Mode::ReadOnly:
    case Mode::ReadText: return flags | O_RDONLY;
    case Mode::Create: return flags | O_RDWR | O_CREAT | O_EXCL;
  }
  return flags | O_RDONLY;
}

/// Creates the walk's leaf anew, where its name is and never where a link
/// there leads.
Fault CreateLeaf(const Walker& walk, File& out) {
  if (walk.leaf.exists) return Failed(EEXIST);
  if (walk.here.acting == 0 && walk.renamers.Any()) {
    return RefuseRootWrite(walk.leaf.name, walk.renamers);
  }
  const int fd = Opened([&] {
    return sys.openat(walk.fd, walk.leaf.name.c_str(), FlagsOf(Mode::Create) | O_NOFOLLOW, 0666);
  });
  if (fd < 0) return Failed(errno);
  out.value = fd;
  return Fault::None;
}

/// The open file looked at again: the same file the walk judged (the name
/// may have been given to another file in between), no hard link more
/// where others can write, no file of the kernel's own file systems.
Fault JudgeOpened(const Walker& walk, int fd) {
  const Leaf& leaf = walk.leaf;
  struct stat status{};
  if (sys.fstat(fd, &status) != 0) return Failed(errno);
  if (status.st_dev != leaf.status.st_dev || status.st_ino != leaf.status.st_ino ||
      (status.st_mode & S_IFMT) != (leaf.status.st_mode & S_IFMT)) {
    return NotADiskFile();
  }
  if (walk.here.others_write && !leaf.magic && status.st_nlink > 1) {
    return RefuseHardLinks(leaf.name, status.st_nlink);
  }
  if (!S_ISREG(status.st_mode)) return Fault::None;
  // One device is one file system: the kernel's own are asked about once
  // for all the files of a run on the same device.
  const auto device = static_cast<std::uint64_t>(status.st_dev);
  if (walk.start->plain_device == device) return Fault::None;
  if (const Fault fault = RefuseKernelFileSystem(fd); fault != Fault::None) return fault;
  walk.start->plain_device = device;
  return Fault::None;
}

/// Opens the existing leaf the walk judged, for real from the same
/// directory.
Fault OpenLeaf(const Walker& walk, Mode mode, File& out, int more_flags = 0) {
  const Leaf& leaf = walk.leaf;
  if (!leaf.exists) return Failed(ENOENT);
  if (const Fault fault = JudgeLeaf(walk, mode); fault != Fault::None) return fault;
  int flags = FlagsOf(mode) | more_flags;
  // A text from a FIFO waits for its writer, as any reader of one does.
  const bool fifo_text = mode == Mode::ReadText && S_ISFIFO(leaf.status.st_mode);
  if (fifo_text) flags &= ~O_NONBLOCK;
  if (!leaf.magic) flags |= O_NOFOLLOW;
  HeldDescriptor opened{Opened([&] { return sys.openat(walk.fd, leaf.name.c_str(), flags); })};
  if (opened.fd < 0) return Failed(errno == ELOOP ? ENOENT : errno);
  if (const Fault fault = JudgeOpened(walk, opened.fd); fault != Fault::None) return fault;
  if (mode == Mode::ReadText && !S_ISREG(leaf.status.st_mode)) {
    // A pipe or a terminal is read as it comes, waiting for each piece: the
    // open itself waited for nothing.
    const int flags_now = sys.fcntl(opened.fd, F_GETFL);
    if (flags_now < 0 || sys.fcntl(opened.fd, F_SETFL, flags_now & ~O_NONBLOCK) != 0) {
      return Failed(errno);
    }
  }
  out.value = std::exchange(opened.fd, -1);
  return Fault::None;
}

}  // namespace

Fault OpenFile(const Directory& in, const std::string& name, Mode mode, File& out,
               const EntryLook* looked) {
  out = kNoFile;
  Walker walk;
  walk.looked = looked;
  // A new file is made where the name is, never where a link there leads.
  if (const Fault fault = Walk(in, name, mode != Mode::Create, false, walk);
      fault != Fault::None) {
    return fault;
  }
  return mode == Mode::Create ? CreateLeaf(walk, out) : OpenLeaf(walk, mode, out);
}

namespace {

/// True once a lock fell back to the process's record locks (a kernel
/// without locks of the open file): only then does an unlock let go of
/// that kind too.
bool g_record_locks_tried = false;

}  // namespace

Fault LockWholeFile(File file, bool exclusive, int wait_ms) {
  struct flock lock = WholeFileLock(static_cast<short>(exclusive ? F_WRLCK : F_RDLCK));
#ifdef F_OFD_SETLK
  int command = F_OFD_SETLK;
#else
  int command = F_SETLK;
#endif
  int waited_ms = 0;
  int pause_ms = 1;
  for (;;) {
    if (Retry([&] { return sys.fcntl(Fd(file), command, &lock); }) == 0) return Fault::None;
    const int error = errno;
#ifdef F_OFD_SETLK
    if (error == EINVAL && command == F_OFD_SETLK) {
      // A kernel without locks of the open file: the process's own record
      // locks do the same for a program that opens each file once.
      command = F_SETLK;
      g_record_locks_tried = true;
      continue;
    }
#endif
    switch (error) {
      case EAGAIN:
      case EACCES:
        // Another process holds a conflicting lock: wait for it, a while.
        break;
      case ENOLCK:
      case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
      case ENOTSUP:
#endif
      case EINVAL:
        // The file system keeps no locks (a network file system mounted
        // without them answers ENOLCK, some others EOPNOTSUPP or, for the
        // record locks too, EINVAL): there is nothing to wait for.
        return Fault(Fault::NoLocks, std::strerror(error));
      default:
        return Failed(error);
    }
    if (waited_ms >= wait_ms) return Fault(Fault::Sharing, std::strerror(EAGAIN));
    timespec pause{0, pause_ms * 1000000L};
    sys.nanosleep(&pause, nullptr);
    waited_ms += pause_ms;
    if (pause_ms < 50) pause_ms *= 2;
  }
}

namespace {

/// The descriptor HoldLocked keeps, for its signal handler; -1 when none.
volatile sig_atomic_t g_held_fd = -1;

/// A signal that ends a hold: the file is closed, and the lock with it,
/// before the program ends as the signal ends any.
void LetGoBySignal(int signal_number) {
  const int fd = g_held_fd;
  g_held_fd = -1;
  if (fd >= 0) sys.close(fd);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

Fault HoldLocked(File file, int seconds) {
  static constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction before[std::size(kEnding)]{};
  bool caught[std::size(kEnding)]{};
  g_held_fd = Fd(file);
  for (std::size_t i = 0; i < std::size(kEnding); ++i) {
    if (sys.sigaction(kEnding[i], nullptr, &before[i]) != 0 ||
        before[i].sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action{};
    action.sa_handler = LetGoBySignal;
    sigemptyset(&action.sa_mask);
    caught[i] = sys.sigaction(kEnding[i], &action, nullptr) == 0;
  }
  // A pause cut short by another signal goes on for what is left of it.
  timespec left{static_cast<time_t>(seconds), 0};
  int error = 0;
  for (;;) {
    const timespec pause = left;
    if (sys.nanosleep(&pause, &left) == 0) break;
    if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  g_held_fd = -1;
  for (std::size_t i = 0; i < std::size(kEnding); ++i) {
    if (caught[i]) sys.sigaction(kEnding[i], &before[i], nullptr);
  }
  return error != 0 ? Failed(error) : Fault();
}

Fault ReadAt(File file, std::uint8_t* buffer, std::size_t size, std::int64_t offset,
             std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t part = Retry([&] {
      return sys.pread(Fd(file), buffer + got, size - got,
                   static_cast<off_t>(offset) + static_cast<off_t>(got));
    });
    if (part < 0) return Failed(errno);
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return Fault::None;
}

namespace {

/// Writes through `fd` at `offset`, or with no offset (-1) where the
/// descriptor puts them; a write past the process's file size limit would
/// end the process with a signal: held off for the write, the limit comes
/// back as EFBIG instead.  The count stored, or -1 and the error number.
ssize_t WriteOnce(int fd, const std::uint8_t* buffer, std::size_t size, std::int64_t offset,
                  int& error) {
  struct sigaction ignore{};
  struct sigaction previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool held = sys.sigaction(SIGXFSZ, &ignore, &previous) == 0;
  const ssize_t stored = Retry([&] {
    return offset < 0 ? sys.write(fd, buffer, size)
                      : sys.pwrite(fd, buffer, size, static_cast<off_t>(offset));
  });
  error = stored < 0 ? errno : 0;
  if (held) sys.sigaction(SIGXFSZ, &previous, nullptr);
  // The host says only that the descriptor is not open for writing; on a
  // write-protected disk that is the disk's refusal, not the file's.
  if (error == EBADF && OpenedReadOnlyOnReadOnlyDisk(fd)) error = EROFS;
  return stored;
}

}  // namespace

Fault WriteAt(File file, const std::uint8_t* buffer, std::size_t size, std::int64_t offset,
              std::size_t& put) {
  put = 0;
  int error = 0;
  const ssize_t stored = WriteOnce(Fd(file), buffer, size, offset, error);
  if (stored < 0) return Failed(error);
  put = static_cast<std::size_t>(stored);
  return Fault::None;
}

namespace {

/// The file open as `fd` opened once more for appending, under the name it
/// was opened by (`name` in `in`, with the lookup's look at it), through
/// every rule of an open for writing.  A FUSE client (GlusterFS's) hands the
/// server an append only for a file opened so: O_APPEND set on an open
/// descriptor later reaches the kernel alone, which puts the bytes at the
/// size it has cached, and that size may lag another machine's record.
/// `out` stays -1 where the name no longer leads to that file (gone, or
/// given to another file since): the slot's own descriptor appends then.
/// Its open takes no lock, and its close lets go of none of the slot's open
/// file.  (Where the kernel has no locks of open files and the slot holds
/// the process's own record lock, this close lets go of it: the caller's
/// look at the file after the write then finds its bytes where the file
/// ends, or no place for them.)
Fault OpenAppending(const Directory& in, const std::string& name, const EntryLook* looked,
                    int fd, HeldDescriptor& out) {
  Walker walk;
  walk.looked = looked;
  Fault fault = Walk(in, name, true, false, walk);
  if (fault == Fault::NotFound || (fault == Fault::None && !walk.leaf.exists)) {
    return Fault::None;
  }
  if (fault != Fault::None) return fault;
  struct stat held{};
  if (sys.fstat(fd, &held) != 0) return Failed(errno);
  if (held.st_dev != walk.leaf.status.st_dev || held.st_ino != walk.leaf.status.st_ino) {
    return Fault::None;
  }
  // Opened, the file is looked at again and must be the one looked at by
  // name: the slot's own.  One put in its place in between is no file to
  // append to, and is closed again.
  File opened;
  fault = OpenLeaf(walk, Mode::WriteOnly, opened, O_APPEND);
  if (fault == Fault::NotFound || fault == Fault::NotRegular) return Fault::None;
  if (fault != Fault::None) return fault;
  out.fd = static_cast<int>(opened.value);
  return Fault::None;
}

}  // namespace

Fault Append(const Directory& in, const std::string& name, const EntryLook* looked, File file,
             const std::uint8_t* buffer, std::size_t size, std::size_t& put) {
  put = 0;
  const int fd = Fd(file);
  HeldDescriptor appending{-1};
  if (const Fault fault = OpenAppending(in, name, looked, fd, appending); fault != Fault::None) {
    return fault;
  }
  // Where the name leads elsewhere, O_APPEND on the slot's own descriptor
  // for this one write: a disk of this machine and an NFS client append so
  // too.
  const bool set = appending.fd < 0;
  const int flags = set ? sys.fcntl(fd, F_GETFL) : 0;
  if (set && (flags < 0 || sys.fcntl(fd, F_SETFL, flags | O_APPEND) != 0)) return Failed(errno);
  int error = 0;
  const ssize_t stored = WriteOnce(appending.fd >= 0 ? appending.fd : fd, buffer, size, -1, error);
  if (stored > 0) put = static_cast<std::size_t>(stored);
  // The slot's descriptor writes where it is told again, for a take-back.
  if (set && sys.fcntl(fd, F_SETFL, flags) != 0 && error == 0) error = errno;
  // The close of the appending file is where a network file system reports
  // written bytes it could not store.
  if (appending.fd >= 0) {
    const int closing = std::exchange(appending.fd, -1);
    if (sys.close(closing) != 0 && errno != EINTR && error == 0) error = errno;
  }
  if (error != 0) return Failed(error);
  return Fault::None;
}

Fault Truncate(File file, std::int64_t length) {
  if (Retry([&] { return sys.ftruncate(Fd(file), static_cast<off_t>(length)); }) < 0) {
    return Failed(errno);
  }
  return Fault::None;
}

Fault SizeOf(File file, std::int64_t& size) {
  size = 0;
#ifdef __linux__
  // Asked of the file system itself: a network file system's client answers
  // from its caches otherwise, with a size another machine's run may have
  // grown meanwhile, and a record placed by it lands on that run's post.  A
  // disk of this machine answers the same either way.
  struct statx fresh{};
  const int asked = Retry([&] {
    return sys.statx(Fd(file), "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &fresh);
  });
  if (asked == 0 && (fresh.stx_mask & STATX_SIZE) != 0) {
    size = static_cast<std::int64_t>(fresh.stx_size);
    return Fault::None;
  }
  // A kernel or an emulator without statx, or a filter of system calls that
  // refuses it, leaves the size the file's look gives.
  if (asked != 0 && errno != ENOSYS && errno != EPERM) return Failed(errno);
#endif
  struct stat status{};
  if (sys.fstat(Fd(file), &status) != 0) return Failed(errno);
  size = static_cast<std::int64_t>(status.st_size);
  return Fault::None;
}

namespace {

/// The look at an open file's or directory's descriptor.
Fault StatusOfDescriptor(int fd, FileStatus& status) {
  status = FileStatus{};
  struct stat look{};
  if (sys.fstat(fd, &look) != 0) return Failed(errno);
  status.volume = static_cast<std::uint64_t>(look.st_dev);
  status.index = static_cast<std::uint64_t>(look.st_ino);
  status.size = static_cast<std::int64_t>(look.st_size);
  status.permissions = static_cast<std::uint32_t>(look.st_mode & 07777);
  status.links = static_cast<std::uint32_t>(look.st_nlink);
  status.owner = static_cast<std::uint32_t>(look.st_uid);
  status.group = static_cast<std::uint32_t>(look.st_gid);
  status.regular = S_ISREG(look.st_mode);
  return Fault::None;
}

}  // namespace

Fault StatusOf(File file, FileStatus& status) { return StatusOfDescriptor(Fd(file), status); }

Fault StatusOf(const Directory& directory, FileStatus& status) {
  return StatusOfDescriptor(Fd(directory), status);
}

void UnlockWholeFile(File file) {
  struct flock whole = WholeFileLock(F_UNLCK);
#ifdef F_OFD_SETLK
  sys.fcntl(Fd(file), F_OFD_SETLK, &whole);
  // The record lock too, where a lock may have fallen back to it.
  if (!g_record_locks_tried) return;
#endif
  sys.fcntl(Fd(file), F_SETLK, &whole);
}

Fault ReadNext(File file, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  const ssize_t part = Retry([&] { return sys.read(Fd(file), buffer, size); });
  if (part < 0) return Failed(errno);
  got = static_cast<std::size_t>(part);
  return Fault::None;
}

File StandardInput() { return File{STDIN_FILENO}; }

std::uint32_t NewFilePermissions(std::uint32_t source) {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<std::uint32_t>(source & 0777 & ~mask);
}

Fault MayReplace(const Directory& in, const std::string& name) {
  const Writers renamers = RenamersThrough(in);
  const DirectoryLook here = LookOf(in);
  if (here.acting == 0 && renamers.Any()) return RefuseRootWrite(name, renamers);
  if (!in.others_write) return Fault::None;
  struct stat status{};
  if (sys.fstatat(Fd(in), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Fault() : Failed(errno);
  }
  if (!MayWriteExisting(here, status)) {
    return Refused(name + " belongs to " + UserNamed(status.st_uid) +
                   " in a directory others can write, and is not replaced");
  }
  return Fault::None;
}

Fault RootMayWriteIn(const Directory& directory) {
  const Writers renamers = RenamersThrough(directory);
  if (ActingUserOf(directory) != 0 || !renamers.Any()) return Fault::None;
  return Refused(WritersWords(renamers) +
                 " can rename the entries there or on the way (not sticky), root's own among "
                 "them");
}

std::string RenameFixes(const std::string& shown) {
  return "give the directory to the board's user (chown USER " + shown +
         ": root then acts as that user); or run the job as the board's user (its crontab, or "
         "User= in the unit); or, on a file system without Unix owners (FAT, exFAT, NTFS, CIFS "
         "mounted with umask=000), mount it with uid=, gid= and dmask= so that only that user "
         "may write; or set the sticky bit (chmod +t " + shown + "), though the game's user "
         "can then no longer delete, rename or replace root's or a co-sysop's files there, "
         "which breaks a game or board that replaces twsmf.dat by a rename";
}

Fault CreateHiddenFile(const Directory& in, const std::string& beside, std::uint32_t permissions,
                       std::optional<std::uint32_t> group, File& out, std::string& name) {
  out = kNoFile;
  if (const Writers renamers = RenamersThrough(in); ActingUserOf(in) == 0 && renamers.Any()) {
    return RefuseRootWrite(beside, renamers);
  }
  // A hidden name, which no lookup of the entry's own name can match; its
  // end drawn from the clock and the process, tried again when taken.
  timespec now{};
  sys.clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t draw = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                       static_cast<std::uint64_t>(getpid()) << 32 ^
                       static_cast<std::uint64_t>(now.tv_sec);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string end(6, 'x');
    for (char& letter : end) {
      draw = draw * 6364136223846793005ull + 1442695040888963407ull;
      letter = kLetters[(draw >> 33) % (sizeof kLetters - 1)];
    }
    std::string candidate = "." + beside + "." + end;
    const int fd = Opened([&] {
      return sys.openat(Fd(in), candidate.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    });
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Failed(errno);
    }
    out.value = fd;
    name = std::move(candidate);
    // The group asked for, where the acting user may give it (a member of
    // it, or root): a file of a group it may not give takes the group it
    // has, which then gets no more than everyone else.  Then the
    // permissions asked for, whatever the umask leaves.
    auto mode = static_cast<mode_t>(permissions);
    if (group && sys.fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(*group)) != 0) {
      mode = (mode & ~static_cast<mode_t>(S_IRWXG)) | ((mode & S_IRWXO) << 3);
    }
    if (sys.fchmod(fd, mode) != 0) {
      const int error = errno;
      Close(out);
      sys.unlinkat(Fd(in), name.c_str(), 0);
      return Failed(error);
    }
    return Fault::None;
  }
  return Failed(EEXIST);
}

Fault RenameEntry(const Directory& in, const std::string& from, const std::string& to) {
  if (sys.renameat(Fd(in), from.c_str(), Fd(in), to.c_str()) != 0) return Failed(errno);
  return Fault::None;
}

Fault RemoveEntry(const Directory& in, const std::string& name) {
  if (sys.unlinkat(Fd(in), name.c_str(), 0) != 0) return Failed(errno);
  return Fault::None;
}

Fault SyncFile(File file) {
  if (sys.fsync(Fd(file)) != 0) return Failed(errno);
  return Fault::None;
}

Fault SyncDirectory(const Directory& directory) {
  // A descriptor that only looks cannot be synced: the directory is opened
  // for reading for it.
  const HeldDescriptor opened{
      Opened([&] { return sys.openat(Fd(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); })};
  if (opened.fd < 0) return Failed(errno);
  if (sys.fsync(opened.fd) != 0 && errno != EINVAL) return Failed(errno);
  return Fault::None;
}

Fault Close(File& file) {
  if (!IsOpen(file)) return Fault::None;
  const int fd = Fd(file);
  file = kNoFile;
  // The descriptor is gone after close whatever it answers, so it is never
  // closed twice; an interrupted close is not repeated.
  if (sys.close(fd) != 0 && errno != EINTR) return Failed(errno);
  return Fault::None;
}

void Close(Directory& directory) {
  if (directory.value >= 0) sys.close(Fd(directory));
  directory = Directory{};
}

}  // namespace host

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "db/db_files.h"
#include "db/shown_name.h"
#include "files/data_file.h"
#include "platform/kernel_file_system-posix.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/system_calls-posix.h"

using host::sys;

namespace {

using host::Fault;

/// The most links a database's name is followed through: the kernel's own
/// bound on the links of one path.
constexpr int kMostLinks = 40;

std::string ErrorText(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + ShownName(path) + ": " + std::strerror(error);
}


/// The refusal of a file of the kernel's own file systems, for the file open
/// as `fd` (or, with fd -1, at `path`); an empty text for any other file.
std::string KernelFileRefusal(int fd, const std::string& path, const std::string& name) {
#ifdef __linux__
  struct statfs disk{};
  if ((fd >= 0 ? sys.fstatfs(fd, &disk) : sys.statfs(path.c_str(), &disk)) != 0) {
    return ErrorText("cannot look at", name, errno);
  }
  // The field's type differs between CPUs; the magic numbers are 32 bits.
  if (const auto kernel = KernelFileSystem(static_cast<std::uint32_t>(disk.f_type))) {
    return NotRegular(name) + ": it is one of the kernel's (" + std::string(*kernel) + ")";
  }
#else
  (void)fd;
  (void)path;
  (void)name;
#endif
  return {};
}

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          true};
}

bool Same(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

/// The permissions a new file gets under the process's umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

/// Where the name `path` leads: itself, or the file its links lead to, link
/// by link, a relative link read from the link's own directory.  A name
/// that leads nowhere yet is where a new file goes.
std::string FollowLinks(const std::string& path, std::string& target) {
  target = path;
  for (int links = 0;; ++links) {
    struct stat status{};
    if (sys.lstat(target.c_str(), &status) != 0) {
      return errno == ENOENT ? std::string() : ErrorText("cannot look at", target, errno);
    }
    if (!S_ISLNK(status.st_mode)) return {};
    if (links == kMostLinks) return ErrorText("cannot follow", path, ELOOP);
    std::vector<char> to(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 0) + 256);
    ssize_t length = 0;
    for (;;) {
      length = sys.readlink(target.c_str(), to.data(), to.size());
      if (length < 0) return ErrorText("cannot follow", target, errno);
      if (static_cast<std::size_t>(length) < to.size()) break;
      to.resize(to.size() * 2);  // the link changed meanwhile
    }
    const std::string next(to.data(), static_cast<std::size_t>(length));
    target = next.starts_with('/') ? next : target.substr(0, FileNameStart(target)) + next;
  }
}

/// Opens the file `name` of `directory` as a file of records.
std::string OpenRecordsAt(const host::Directory& directory, const std::string& name,
                          RecordInput& input) {
  input = RecordInput{};
  input.name = name;
  // Looked at before the open, so that a device, FIFO or socket is never
  // opened at all (opening some devices does something of its own).
  struct stat before{};
  if (sys.fstatat(static_cast<int>(directory.value), name.c_str(), &before, 0) != 0) {
    return ErrorText("cannot open", name, errno);
  }
  if (!S_ISREG(before.st_mode)) return NotRegular(name);
  if (const Fault fault = host::OpenFile(directory, name, host::Mode::ReadOnly, input.file);
      fault != Fault::None) {
    if (fault != Fault::NotRegular) return FaultText("cannot open", name);
    // The host refuses a file of the kernel's own file systems before it
    // opens it: which one, asked through a descriptor that opens nothing.
    std::string refusal;
#ifdef O_PATH
    const int probe =
        sys.openat(static_cast<int>(directory.value), name.c_str(), O_PATH | O_CLOEXEC);
    if (probe >= 0) {
      refusal = KernelFileRefusal(probe, name, name);
      sys.close(probe);
    }
#endif
    return refusal.empty() ? NotRegular(name) : refusal;
  }
  // And again on the open file: the name may have been given to another
  // file in between.
  const int fd = static_cast<int>(input.file.value);
  struct stat opened{};
  std::string error;
  if (sys.fstat(fd, &opened) != 0) {
    error = ErrorText("cannot read", name, errno);
  } else if (!S_ISREG(opened.st_mode) || !Same(IdentityOf(before), IdentityOf(opened))) {
    error = NotRegular(name);
  } else {
    error = KernelFileRefusal(fd, name, name);
  }
  if (error.empty()) error = LockShared(input);
  if (error.empty()) {
    if (host::SizeOf(input.file, input.size) != Fault::None) error = FaultText("cannot read", name);
    Unlock(input);
  }
  if (!error.empty()) CloseRecordFile(input);
  return error;
}

/// Makes the new file of the database beside its target, with the
/// permissions it takes over.
std::string MakeNewFile(NewDatabase& database) {
  const std::string directory = database.target.substr(0, FileNameStart(database.target));
  // A hidden name, which no lookup of the database's own name can match.
  std::string temporary =
      directory + "." + database.target.substr(directory.size()) + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = sys.mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return ErrorText("cannot write a new file beside", database.name, errno);
  database.temporary = name.data();
  database.file.value = fd;
  if (sys.fchmod(fd, static_cast<mode_t>(database.kept)) != 0) {
    const int error = errno;
    return ErrorText("cannot write", database.temporary, error) + DiscardNewDatabase(database);
  }
  return {};
}

}  // namespace

void Unlock(RecordInput& input) {
  if (!input.locks) return;
  struct flock whole{};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  const int fd = static_cast<int>(input.file.value);
#ifdef F_OFD_SETLK
  sys.fcntl(fd, F_OFD_SETLK, &whole);
#endif
  sys.fcntl(fd, F_SETLK, &whole);
}

std::size_t FileNameStart(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string ActAsOwnerOfDirectoryOf(const std::string& path) {
  const std::string directory = DirectoryOf(path);
  const OwnerSwitch taken = ActAsDirectoryOwner(directory);
  if (taken.Acting()) return {};
  const std::string owner = "user " + std::to_string(taken.owner);
  if (taken.identity == OwnerIdentity::Unlisted) {
    return "the directory of " + ShownName(path) + " belongs to " + owner +
           ", who has no entry in the user database: root cannot act as that user to use "
           "the file";
  }
  if (taken.identity == OwnerIdentity::LookupFailed) {
    return "cannot look up " + owner + ", who owns the directory of " + ShownName(path) + ": " +
           std::strerror(taken.error);
  }
  struct stat status{};
  if (sys.stat(directory.c_str(), &status) != 0) {
    return ErrorText("cannot look at the directory of", path, errno);
  }
  return "cannot take the identity of user " + std::to_string(status.st_uid) +
         ", who owns the directory of " + ShownName(path) + ", to use the file as that user";
}

std::string OpenTextInput(const std::string& path, TextInput& input) {
  input = TextInput{};
  input.name = path;
  if (sys.geteuid() == 0) {
    struct stat directory{};
    if (sys.stat(DirectoryOf(path).c_str(), &directory) != 0) {
      return ErrorText("cannot look at the directory of", path, errno);
    }
    if (directory.st_uid != 0) {
      return ShownName(path) + " is in a directory of user " + std::to_string(directory.st_uid) +
             ", the database in one of the superuser's: build as that user, or give the "
             "text on standard input (/dev/stdin)";
    }
  }
  const int fd = sys.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return ErrorText("cannot open", path, errno);
  input.file.value = fd;
  struct stat status{};
  if (sys.fstat(fd, &status) != 0) {
    const int error = errno;
    CloseTextInput(input);
    return ErrorText("cannot read", path, error);
  }
  if (S_ISREG(status.st_mode)) input.identity = IdentityOf(status);
  return {};
}

std::string ReadTextInput(TextInput& input, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t part = sys.read(static_cast<int>(input.file.value), buffer, size);
    if (part >= 0) {
      got = static_cast<std::size_t>(part);
      return {};
    }
    if (errno != EINTR) return ErrorText("cannot read", input.name, errno);
  }
}

void CloseTextInput(TextInput& input) { host::Close(input.file); }

std::string OpenRecordFile(const std::string& path, RecordInput& input) {
  host::Directory current;
  current.value = AT_FDCWD;
  return OpenRecordsAt(current, path, input);
}

std::string OpenGameMessageFile(RecordInput& input) {
  const std::string wanted = "twsmf.dat";
  input = RecordInput{};
  input.name = wanted;
  host::Directory directory;
  if (host::OpenStartDirectory(0, false, directory) != Fault::None) {
    return FaultText("cannot open the current directory for", wanted);
  }
  std::optional<std::string> found;
  std::string error;
  if (host::FindEntry(directory, wanted, found) != Fault::None) {
    error = FaultText("cannot list the current directory for", wanted);
  } else if (found) {
    error = OpenRecordsAt(directory, *found, input);
  } else {
    error = "no " + wanted + " in the current directory (in any letter case)";
  }
  host::Close(directory);
  return error;
}

std::string PrepareNewDatabase(const std::string& path, const TextInput& text,
                               NewDatabase& database) {
  database = NewDatabase{};
  database.name = path;
  if (std::string error = FollowLinks(path, database.target); !error.empty()) return error;
  struct stat status{};
  if (sys.stat(database.target.c_str(), &status) != 0) {
    if (errno != ENOENT) return ErrorText("cannot look at", path, errno);
    database.kept = NewFileMode();
    return {};
  }
  // A device, FIFO, socket or directory is never opened nor replaced.
  if (!S_ISREG(status.st_mode)) return NotRegular(path);
  if (std::string error = KernelFileRefusal(-1, database.target, path); !error.empty()) {
    return error;
  }
  if (Same(text.identity, IdentityOf(status))) {
    return ShownName(text.name) + " and " + ShownName(path) + " are the same file";
  }
  // The permissions only: a database is no program to run with its owner's
  // rights, and a set-user, set-group or sticky bit on it is no sysop's.
  database.kept = status.st_mode & 0777;
  return {};
}

std::string WriteNewDatabase(NewDatabase& database, std::string_view bytes) {
  if (!host::IsOpen(database.file)) {
    if (std::string error = MakeNewFile(database); !error.empty()) return error;
  }
  // A write past the process's file size limit would end the program with a
  // signal and leave the new file behind; held off for the write, the limit
  // comes back as EFBIG and the new file is removed.
  struct sigaction ignore{};
  struct sigaction previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  const bool held = sys.sigaction(SIGXFSZ, &ignore, &previous) == 0;
  const int error = WriteAll(static_cast<int>(database.file.value), bytes) ? 0 : errno;
  if (held) sys.sigaction(SIGXFSZ, &previous, nullptr);
  if (error != 0) {
    return ErrorText("cannot write", database.temporary, error) + DiscardNewDatabase(database);
  }
  return {};
}

std::string FinishNewDatabase(NewDatabase& database) {
  if (!host::IsOpen(database.file)) {
    if (std::string error = MakeNewFile(database); !error.empty()) return error;
  }
  const int fd = static_cast<int>(database.file.value);
  int error = sys.fsync(fd) != 0 ? errno : 0;
  database.file = host::kNoFile;
  if (sys.close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    return ErrorText("cannot write", database.temporary, error) + DiscardNewDatabase(database);
  }
  if (sys.rename(database.temporary.c_str(), database.target.c_str()) != 0) {
    error = errno;
    return ErrorText("cannot replace", database.name, error) + DiscardNewDatabase(database);
  }
  database.temporary.clear();
  // The rename itself lasts once the directory is on disk.
  const std::string directory = DirectoryOf(database.target);
  if (const int dir = sys.open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    sys.fsync(dir);
    sys.close(dir);
  }
  return {};
}

std::string DiscardNewDatabase(NewDatabase& database) {
  if (host::IsOpen(database.file)) sys.close(static_cast<int>(database.file.value));
  database.file = host::kNoFile;
  if (database.temporary.empty()) return {};
  const std::string temporary = database.temporary;
  database.temporary.clear();
  if (sys.unlink(temporary.c_str()) == 0) return {};
  return "; " + ShownName(temporary) + " is left behind: " + std::strerror(errno);
}

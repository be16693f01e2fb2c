#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "db/db_files.h"
#include "db/shown_name.h"
#include "files/data_file.h"
#include "platform/host_file.h"
#include "platform/output.h"

namespace {

std::string ErrorText(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + ShownName(path) + ": " + std::strerror(error);
}

/// Removes the unfinished new file; when it cannot be removed, the words that
/// tell the sysop it is left behind.
std::string Discard(const std::string& temporary) {
  if (unlink(temporary.c_str()) == 0) return {};
  return "; " + ShownName(temporary) + " is left behind: " + std::strerror(errno);
}

/// Reads what the descriptor gives until its end.
int ReadToEnd(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

/// The message for a host call on `name` that met a fault.
std::string FaultText(std::string_view what, const std::string& name) {
  return std::string(what) + " " + ShownName(name) + ": " + host::LastFaultText();
}

/// Reads the file `name` of `directory` as a file of records.
FileBytes ReadRecordsAt(const host::Directory& directory, const std::string& name) {
  using host::Fault;
  FileBytes file;
  file.name = name;
  host::File handle;
  if (const Fault fault = host::OpenFile(directory, name, host::Mode::ReadOnly, handle);
      fault != Fault::None) {
    file.error = fault == Fault::NotRegular ? ShownName(name) + " is not a regular file"
                                            : FaultText("cannot open", name);
    return file;
  }
  if (const Fault kind = host::CheckRegularFile(handle); kind != Fault::None) {
    file.error = kind == Fault::NotRegular ? ShownName(name) + " is not a regular file"
                                           : FaultText("cannot read", name);
  } else if (const Fault lock = host::LockWholeFile(handle, false, kLockWaitMs);
             lock == Fault::Sharing) {
    file.error = ShownName(name) + " stays locked by another program (a run of oskiver?)";
  } else if (lock != Fault::None && lock != Fault::NoLocks) {
    // A file system without locks is read without one.
    file.error = FaultText("cannot lock", name);
  } else {
    std::int64_t size = 0;
    Fault fault = host::SizeOf(handle, size);
    if (fault == Fault::None) {
      file.bytes.resize(static_cast<std::size_t>(size));
      std::size_t got = 0;
      fault = host::ReadAt(handle, reinterpret_cast<std::uint8_t*>(file.bytes.data()),
                           file.bytes.size(), 0, got);
      file.bytes.resize(fault == Fault::None ? got : 0);
    }
    if (fault != Fault::None) file.error = FaultText("cannot read", name);
  }
  host::Close(handle);
  return file;
}

/// The permissions a new file gets under the process's umask.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::size_t FileNameStart(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

FileBytes ReadTextFile(const std::string& path) {
  FileBytes file;
  file.name = path;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    file.error = ErrorText("cannot open", path, errno);
    return file;
  }
  if (const int error = ReadToEnd(fd, file.bytes); error != 0) {
    file.error = ErrorText("cannot read", path, error);
  }
  close(fd);
  return file;
}

FileBytes ReadRecordFile(const std::string& path) {
  host::Directory current;
  current.value = AT_FDCWD;
  return ReadRecordsAt(current, path);
}

FileBytes ReadGameMessageFile() {
  const std::string wanted = "twsmf.dat";
  host::Directory directory;
  if (host::OpenStartDirectory(0, false, directory) != host::Fault::None) {
    FileBytes file;
    file.name = wanted;
    file.error = FaultText("cannot open the current directory for", wanted);
    return file;
  }
  std::optional<std::string> found;
  FileBytes file;
  if (host::FindEntry(directory, wanted, found) != host::Fault::None) {
    file.name = wanted;
    file.error = FaultText("cannot list the current directory for", wanted);
  } else if (found) {
    file = ReadRecordsAt(directory, *found);
  } else {
    file.name = wanted;
    file.error = "no " + wanted + " in the current directory (in any letter case)";
  }
  host::Close(directory);
  return file;
}

std::string ReplaceFile(const std::string& path, std::string_view bytes) {
  const std::size_t slash = path.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A hidden name, which no lookup of the database's own name can match.
  std::string temporary = (slash == std::string::npos ? "" : directory) + "." + base + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');

  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return ErrorText("cannot write a new file beside", path, errno);
  temporary = name.data();

  struct stat old{};
  const mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : NewFileMode();
  int error = fchmod(fd, mode) != 0 ? errno : 0;
  if (error == 0) {
    // A write past the process's file size limit would end the program with
    // a signal and leave the new file behind; held off for the write, the
    // limit comes back as EFBIG and the new file is removed.
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool held = sigaction(SIGXFSZ, &ignore, &previous) == 0;
    if (!WriteAll(fd, bytes)) error = errno;
    if (held) sigaction(SIGXFSZ, &previous, nullptr);
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return ErrorText("cannot write", temporary, error) + Discard(temporary);
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    return ErrorText("cannot replace", path, error) + Discard(temporary);
  }
  // The rename itself lasts once the directory is on disk.
  if (const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

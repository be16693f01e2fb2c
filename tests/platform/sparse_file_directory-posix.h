#pragma once
// A directory made for a test, with one sparse file twsmf.dat of 1 MiB,
// opened as a run opens its game's; removed at the end.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/host_file.h"

/// The current directory's full path.
inline std::string CurrentDirectory() {
  char path[PATH_MAX] = {};
  return ::getcwd(path, sizeof path) ? std::string(path) : std::string(".");
}

struct SparseFileDirectory {
  std::string path;
  std::string file;
  /// Made under `parent`, the current directory (the tests' own, which
  /// they may write) unless a test mounted a disk for itself; by its full
  /// path.
  explicit SparseFileDirectory(const std::string& parent = CurrentDirectory()) {
    std::string pattern = parent + "/oskiver-room-XXXXXX";
    path = mkdtemp(pattern.data()) ? pattern : parent + "/oskiver-room-not-made";
    file = path + "/twsmf.dat";
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    // One byte far out: a file of 1 MiB that takes at most a block or two.
    if (fd >= 0) {
      (void)!::pwrite(fd, "x", 1, (1 << 20) - 1);
      ::close(fd);
    }
  }
  /// Opens the directory as a run opens its game's, from the path's start.
  host::Fault Open(host::Directory& game) const {
    host::Directory here;
    std::string rest;
    if (const host::Fault fault = host::OpenPathStart(path, here, rest);
        fault != host::Fault::None) {
      return fault;
    }
    const host::Fault fault = host::OpenDirectory(here, rest, game);
    host::Close(here);
    return fault;
  }
  ~SparseFileDirectory() {
    ::unlink(file.c_str());
    ::rmdir(path.c_str());
  }
  SparseFileDirectory(const SparseFileDirectory&) = delete;
  SparseFileDirectory& operator=(const SparseFileDirectory&) = delete;
};

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/shown_name.h"
#include "platform/descriptor-posix.h"
#include "platform/directory_listing.h"
#include "platform/stream_guard-posix.h"
#include "platform/system_calls-posix.h"

using host::Fd;
using host::sys;

namespace {

std::string ErrorText(std::string_view what, const std::string& path, int error) {
  return std::string(what) + " " + ShownName(path) + ": " + std::strerror(error);
}

}  // namespace

std::string EnterDirectory(const std::string& path) {
  if (sys.chdir(path.c_str()) != 0) return ErrorText("cannot enter", path, errno);
  return {};
}

std::string CurrentDirectoryShown() {
  std::vector<char> buffer(4096);
  while (sys.getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return ShownName(buffer.data());
}

bool ListEntries(const host::Directory& directory, std::vector<DirectoryEntry>& entries,
                 std::string& error) {
  entries.clear();
  const int listing = host::OffStandardStreams(
      sys.openat(Fd(directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* stream = listing < 0 ? nullptr : sys.fdopendir(listing);
  if (!stream) {
    error = std::strerror(errno);
    if (listing >= 0) sys.close(listing);
    return false;
  }
  for (;;) {
    errno = 0;
    const dirent* found = sys.readdir(stream);
    if (!found) break;
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    DirectoryEntry entry;
    entry.name = name;
    entry.shown = ShownName(name);
    struct stat status{};
    if (sys.fstatat(dirfd(stream), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.link = S_ISLNK(status.st_mode);
      if (entry.link && sys.fstatat(dirfd(stream), name.c_str(), &status, 0) != 0) {
        entry.kind = EntryKind::Dangling;
      } else {
        entry.kind = S_ISREG(status.st_mode)   ? EntryKind::Regular
                     : S_ISDIR(status.st_mode) ? EntryKind::Directory
                                               : EntryKind::Other;
        entry.size = static_cast<std::int64_t>(status.st_size);
        entry.owner = static_cast<std::uint32_t>(status.st_uid);
      }
    } else {
      entry.kind = EntryKind::Dangling;
    }
    entries.push_back(std::move(entry));
  }
  const int failed = errno;
  sys.closedir(stream);
  if (failed != 0) {
    error = std::strerror(failed);
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

#include "platform/gluster_graph.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "platform/stream_guard-posix.h"
#include "platform/system_calls-posix.h"

namespace {

using host::sys;

/// The most of a file of the graph that is read: its type or an option's
/// value takes a few bytes.
constexpr std::size_t kMostValueBytes = 4096;

/// The text of the regular file `path` under the folder `directory`, its
/// blanks and line ends at both ends dropped; nothing when it cannot be
/// read or is not a regular file.
std::optional<std::string> ReadValue(int directory, const std::string& path) {
  const int fd = host::OffStandardStreams(
      sys.openat(directory, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd < 0) return std::nullopt;
  std::string text;
  struct stat status{};
  bool read = sys.fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  char piece[512];
  while (read) {
    const ssize_t got = sys.read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read = false;
    if (got <= 0) break;
    text.append(piece, static_cast<std::size_t>(got));
    if (text.size() > kMostValueBytes) read = false;
  }
  sys.close(fd);
  if (!read) return std::nullopt;
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::optional<GlusterGraph> LookAtGlusterGraph(const std::string& mount_root) {
  GlusterGraph graph;
  graph.folder = (mount_root == "/" ? std::string() : mount_root) + "/.meta/graphs/active";
  // "active" is the client's link to its graph of now.
  const int fd =
      host::OffStandardStreams(sys.open(graph.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd < 0) return std::nullopt;
  const int entries_fd =
      host::OffStandardStreams(sys.openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* entries = entries_fd < 0 ? nullptr : sys.fdopendir(entries_fd);
  if (!entries) {
    if (entries_fd >= 0) sys.close(entries_fd);
    sys.close(fd);
    return std::nullopt;
  }
  bool listed = true;
  for (;;) {
    errno = 0;
    const dirent* entry = sys.readdir(entries);
    if (!entry) {
      listed = errno == 0;
      break;
    }
    const std::string name = entry->d_name;
    // "top" links to the translator at the graph's top, listed under its own name.
    if (name == "." || name == ".." || name == "top" || graph.md_cache) continue;
    if (ReadValue(fd, name + "/type") == "performance/md-cache") {
      graph.md_cache = name;
      graph.md_timeout = ReadValue(fd, name + "/options/md-cache-timeout");
    }
  }
  sys.closedir(entries);
  sys.close(fd);
  if (!listed) return std::nullopt;
  return graph;
}

#include "platform/kernel_table-posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/stream_guard-posix.h"
#include "platform/system_calls-posix.h"

using host::sys;

namespace {

/// The most of a kernel table that is read: far more than a machine's
/// mounts or locks take.
constexpr std::size_t kMostTableBytes = std::size_t{8} << 20;

}  // namespace

bool ReadKernelTable(const char* path, std::string& table) {
  table.clear();
  const int fd = host::OffStandardStreams(sys.open(path, O_RDONLY | O_CLOEXEC));
  if (fd < 0) return false;
  char piece[16384];
  bool read = true;
  for (;;) {
    const ssize_t got = sys.read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || table.size() > kMostTableBytes) {
      read = got == 0;
      break;
    }
    table.append(piece, static_cast<std::size_t>(got));
  }
  sys.close(fd);
  return read;
}

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/output.h"
#include "platform/system_calls-posix.h"

namespace {

/// The error of the last write that failed, for WriteFailureText; an int,
/// which a signal handler may set.
int g_write_error = 0;

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = host::sys.write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      g_write_error = errno;
      return false;  // errno tells the host layer why
    }
    if (written == 0) {
      // Nothing taken, and no error: asked again it would take nothing again.
      // A file that takes no more bytes is a full one.
      errno = ENOSPC;
      g_write_error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string WriteFailureText() { return std::strerror(g_write_error); }

void WriteStandardOutput(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes); }

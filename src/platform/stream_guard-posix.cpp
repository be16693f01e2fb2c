#include "platform/stream_guard-posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_calls-posix.h"

namespace host {

int OffStandardStreams(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = sys.fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int error = errno;
  sys.close(fd);
  errno = error;
  return moved;
}

}  // namespace host

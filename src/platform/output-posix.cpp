#include <unistd.h>

#include <cerrno>

#include "platform/output.h"

void WriteStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // a closed or full standard output loses the text, not the run
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

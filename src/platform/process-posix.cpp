#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/process.h"

bool PrepareProcess() {
  bool fit = true;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free descriptor is the closed one, or a lower one that the
    // loop has just filled.
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null < 0) {
      fit = false;
    } else if (null != fd) {
      if (dup2(null, fd) != fd) fit = false;
      close(null);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  return fit;
}

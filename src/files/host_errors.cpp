#include "files/host_errors.h"

#include <cerrno>

namespace host_errors {

namespace {

/// The errors that mean the same whatever the step.
int Common(int error) {
  switch (error) {
    case ENAMETOOLONG: return 64;
    case EMFILE:
    case ENFILE: return 67;
    case ENXIO:
    case ENODEV: return 68;
    case EIO: return 57;
    case ETXTBSY:
    case EROFS:
    case EAGAIN: return 70;
    default: return 75;
  }
}

}  // namespace

int OfDirectory(int error) {
  if (error == ENOENT || error == ENOTDIR) return 76;
  return Common(error);
}

int OfOpen(int error) {
  if (error == ENOTDIR) return 76;
  return Common(error);
}

int OfCreate(int error) {
  if (error == ENOSPC || error == EDQUOT) return 67;
  return Common(error);
}

int OfRead(int error) { return Common(error); }

int OfWrite(int error) {
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) return 61;
  return Common(error);
}

}  // namespace host_errors

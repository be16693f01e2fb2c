#pragma once
// POSIX only: the record lock over a whole file, from its first byte to any
// length it comes to have, as the runs take it and check asks about it.
#include <fcntl.h>

/// The whole-file lock of `type` (F_RDLCK, F_WRLCK, F_UNLCK), for fcntl.
inline struct flock WholeFileLock(short type) {
  struct flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

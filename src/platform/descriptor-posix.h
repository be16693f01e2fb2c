#pragma once
// POSIX only: the descriptor behind a host handle, for the host files that
// hand it to the system's calls.
#include "platform/host_file.h"

namespace host {

/// The descriptor of an open file.
inline int Fd(File file) { return static_cast<int>(file.value); }

/// The descriptor of a directory: AT_FDCWD stands for the current directory.
inline int Fd(const Directory& directory) { return static_cast<int>(directory.value); }

}  // namespace host

#pragma once
// Linux only: a table of the kernel's under /proc (mounts, locks) read whole
// through the host's table of calls, for the parsers that take its text
// (mount_table, lock_table).
#include <string>

/// The table at `path` read whole into `table`; false when it cannot be read
/// or is larger than any machine's mounts or locks make it.
bool ReadKernelTable(const char* path, std::string& table);

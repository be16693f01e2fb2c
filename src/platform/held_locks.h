#pragma once
// The locks that other programs hold on an open file right now, asked
// without taking one (check).
#include <cstdint>
#include <optional>

#include "platform/host_file.h"

/// A lock that another program holds on a file.
enum class HeldLock { None, Shared, Exclusive };

/// The lock held elsewhere on the open file right now that a run's lock
/// would wait for: any lock for a run that locks the file exclusively
/// (`exclusive`), otherwise an exclusive one.  Nothing is locked here.
HeldLock LockHeldOn(host::File file, bool exclusive);

/// A BSD lock (flock) that a process holds on a file.
struct BsdLock {
  bool exclusive = false;
  std::int64_t process = 0;  ///< its holder, as this process sees it; 0 when unseen
};

/// The BSD lock held on the open file right now, read from the kernel's table
/// of locks (Linux: /proc/locks) without taking one; nothing when none is
/// held or the host keeps no such table (Windows).
std::optional<BsdLock> BsdLockOn(host::File file);

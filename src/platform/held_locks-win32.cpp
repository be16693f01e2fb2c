#include <windows.h>

#include "platform/held_locks.h"
#include "platform/system_calls-win32.h"

using host::sys;

namespace {

/// Tries a lock on the open file and lets go of it at once; true when it
/// was granted.
bool LockGranted(HANDLE handle, bool exclusive) {
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0u);
  OVERLAPPED from_start{};
  if (!sys.LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &from_start)) return false;
  OVERLAPPED again{};
  sys.UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &again);
  return true;
}

}  // namespace

HeldLock LockHeldOn(host::File file, bool exclusive) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file.value);
  // Windows has no question for a lock: one is tried and let go of at once.
  if (LockGranted(handle, exclusive)) return HeldLock::None;
  if (GetLastError() != ERROR_LOCK_VIOLATION) return HeldLock::None;
  return exclusive && LockGranted(handle, false) ? HeldLock::Shared : HeldLock::Exclusive;
}

std::optional<BsdLock> BsdLockOn(host::File) { return std::nullopt; }

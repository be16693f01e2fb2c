#include <windows.h>

#include "platform/process.h"
#include "platform/system_calls-win32.h"

namespace {

/// Opens the null device for a standard stream that the program was started
/// without, for reading only: a write to a closed output still fails.
void OpenOnNullDevice(DWORD which) {
  const HANDLE handle = host::sys.GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE null =
      host::sys.CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (null != INVALID_HANDLE_VALUE) host::sys.SetStdHandle(which, null);
}

}  // namespace

bool PrepareProcess() {
  // The hard errors of the run's files (a drive not ready, a write-protected
  // disk) come back to the program as errors; Windows never asks the user.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  OpenOnNullDevice(STD_INPUT_HANDLE);
  OpenOnNullDevice(STD_OUTPUT_HANDLE);
  OpenOnNullDevice(STD_ERROR_HANDLE);
  // Windows numbers no handle from 0: a stream left without the null device
  // only loses what is written to it, and a slot that names a handle closed
  // since is emptied by the open that is given that handle again
  // (stream_guard-win32.h).
  return true;
}

OwnerSwitch ActAsDirectoryOwner(host::Directory&) {
  OwnerSwitch kept;
  kept.identity = OwnerIdentity::Kept;
  return kept;
}

OwnerSwitch ActAsDirectoryOwner(const std::string&) {
  // Windows gives no process a user's identity by the owner of a directory;
  // a scheduled task runs as the account it was made for.
  OwnerSwitch kept;
  kept.identity = OwnerIdentity::Kept;
  return kept;
}

bool ActsAsSuperuser() { return false; }

#include <windows.h>

#include "platform/process.h"
#include "platform/system_calls-win32.h"

namespace {

/// Opens the null device for a standard stream that the program was started
/// without.
void OpenOnNullDevice(DWORD which, DWORD access) {
  const HANDLE handle = host::sys.GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE null = host::sys.CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (null != INVALID_HANDLE_VALUE) host::sys.SetStdHandle(which, null);
}

}  // namespace

bool PrepareProcess() {
  // The hard errors of the run's files (a drive not ready, a write-protected
  // disk) come back to the program as errors; Windows never asks the user.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  OpenOnNullDevice(STD_INPUT_HANDLE, GENERIC_READ);
  OpenOnNullDevice(STD_OUTPUT_HANDLE, GENERIC_WRITE);
  OpenOnNullDevice(STD_ERROR_HANDLE, GENERIC_WRITE);
  // A file the run opens never takes a standard stream's place on Windows,
  // whose handles are not numbered from 0: a stream left without the null
  // device only loses what is written to it.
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

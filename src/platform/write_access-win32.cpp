// Whether a file may be written on Windows: its read-only mark and the
// volume's; the owners are not looked at (host_users-win32.cpp).
#include <windows.h>

#include "platform/entry_path-win32.h"
#include "platform/stream_guard-win32.h"
#include "platform/system_calls-win32.h"
#include "platform/write_access.h"

using host::sys;

WriteAccess MayWrite(const host::Directory& directory, const std::string& name,
                     const std::optional<HostUser>&) {
  const std::wstring path = PathOf(directory, name);
  const DWORD attributes = sys.GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return WriteAccess::Denied;
  // The volume's own mark, a write-protected disk or a read-only share, asked
  // of a handle that may neither read nor write.
  const HANDLE handle = host::OffStandardStreams(
      sys.CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle != INVALID_HANDLE_VALUE) {
    DWORD flags = 0;
    const bool read_only =
        sys.GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr,
                                          0) &&
        (flags & FILE_READ_ONLY_VOLUME) != 0;
    sys.CloseHandle(handle);
    if (read_only) return WriteAccess::ReadOnlyDisk;
  }
  // A directory's read-only mark means nothing to the files made in it.
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return !folder && (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? WriteAccess::Denied
                                                                 : WriteAccess::Granted;
}

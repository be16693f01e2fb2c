#include <windows.h>

#include "platform/mounted_file_system.h"
#include "platform/system_calls-win32.h"
#include "platform/wide_text-win32.h"

using host::sys;

std::optional<MountedFileSystem> FileSystemOf(const host::Directory& directory) {
  std::wstring path = WideOfUtf8(directory.path);
  // A long path's prefix: "\\?\C:\..." or "\\?\UNC\server\share\...".
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    path = L"\\\\" + path.substr(8);
  } else if (path.starts_with(L"\\\\?\\")) {
    path = path.substr(4);
  }
  MountedFileSystem found;
  if (path.starts_with(L"\\\\")) {
    // \\server\share: a share of another machine whatever the drive calls it.
    const std::size_t server_end = path.find_first_of(L"\\/", 2);
    const std::size_t share_end =
        server_end == std::wstring::npos ? server_end : path.find_first_of(L"\\/", server_end + 1);
    found.type = "network drive";
    found.source = Utf8OfWide(path.substr(0, share_end));
    return found;
  }
  if (path.size() < 2 || path[1] != L':') return std::nullopt;
  const std::wstring root{path[0], L':', L'\\'};
  const UINT kind = sys.GetDriveTypeW(root.c_str());
  if (kind == DRIVE_UNKNOWN || kind == DRIVE_NO_ROOT_DIR) return std::nullopt;
  found.type = kind == DRIVE_REMOTE ? "network drive" : "local drive";
  found.source = Utf8OfWide(root.substr(0, 2));
  return found;
}

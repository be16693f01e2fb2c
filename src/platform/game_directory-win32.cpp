// The look at a game directory on Windows.  Paths come in UTF-8; the names of
// a listing go to the host's file calls in code page 437, as the file slot
// spells them.  Windows files have no owning user of the kind a run could
// act as: a run works as whoever starts it, so the owners are not looked at.

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "common/cp437.h"
#include "platform/game_directory.h"
#include "common/shown_name.h"
#include "platform/stream_guard-win32.h"
#include "platform/system_calls-win32.h"
#include "platform/wide_text-win32.h"
#include "platform/wide_text.h"

using host::sys;

namespace {

std::string ErrorText(std::string_view what, const std::string& path, DWORD error) {
  const std::string words = SystemText(error);
  return std::string(what) + " " + ShownName(path) + ": " +
         (words.empty() ? "error " + std::to_string(error) : words);
}

/// The wide path of the entry `name` (code page 437) of `directory`.
std::wstring PathOf(const host::Directory& directory, const std::string& name) {
  std::wstring path = WideOfUtf8(directory.path);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  if (name == ".") return path;
  // Each code as the glyph the PC shows for it, as the file slot names files.
  for (char code : name) path += WideOfUtf8(Cp437Glyph(static_cast<std::uint8_t>(code)));
  return path;
}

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

std::string EnterDirectory(const std::string& path) {
  if (!sys.SetCurrentDirectoryW(WideOfUtf8(path).c_str())) {
    return ErrorText("cannot enter", path, GetLastError());
  }
  return {};
}

std::string CurrentDirectoryShown() {
  const std::wstring full = FullPathOf(L".");
  return full.empty() ? "." : ShownName(Utf8OfWide(full));
}

bool ListEntries(const host::Directory& directory, std::vector<DirectoryEntry>& entries,
                 std::string& error) {
  entries.clear();
  WIN32_FIND_DATAW found{};
  const HANDLE listing = sys.FindFirstFileW((PathOf(directory, ".") + L"*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return true;
    error = SystemText(code);
    return false;
  }
  DWORD code = ERROR_SUCCESS;
  do {
    const std::wstring wide = found.cFileName;
    if (wide == L"." || wide == L"..") continue;
    DirectoryEntry entry;
    const std::u16string utf16(wide.begin(), wide.end());
    entry.name = Cp437FromUtf16(utf16);
    entry.shown = ShownName(Utf8OfWide(wide));
    entry.kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Directory
                 : (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0  ? EntryKind::Other
                                                                           : EntryKind::Regular;
    entry.link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entry.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) |
                                           found.nFileSizeLow);
    entries.push_back(std::move(entry));
  } while (sys.FindNextFileW(listing, &found));
  code = GetLastError();
  sys.FindClose(listing);
  if (code != ERROR_NO_MORE_FILES) {
    error = SystemText(code);
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

std::optional<HostUser> ProcessUser() { return std::nullopt; }

std::optional<HostUser> OwnerOf(const host::Directory&) { return std::nullopt; }

HostUser UserOfId(std::uint32_t id) { return HostUser{id, std::to_string(id)}; }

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

HeldLock LockHeldOn(host::File file, bool exclusive) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file.value);
  // Windows has no question for a lock: one is tried and let go of at once.
  if (LockGranted(handle, exclusive)) return HeldLock::None;
  if (GetLastError() != ERROR_LOCK_VIOLATION) return HeldLock::None;
  return exclusive && LockGranted(handle, false) ? HeldLock::Shared : HeldLock::Exclusive;
}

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

std::optional<DiskRoom> RoomOn(const host::Directory& directory) {
  // The bytes free to this user (its quota counted), and the cluster, the
  // unit a file grows by, of the current drive.
  ULARGE_INTEGER to_caller{};
  DWORD sectors_per_cluster = 0;
  DWORD bytes_per_sector = 0;
  DWORD free_clusters = 0;
  DWORD clusters = 0;
  const std::wstring path = PathOf(directory, ".");
  if (!sys.GetDiskFreeSpaceExW(path.c_str(), &to_caller, nullptr, nullptr) ||
      !sys.GetDiskFreeSpaceW(nullptr, &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                             &clusters)) {
    return std::nullopt;
  }
  const std::uint64_t unit = std::uint64_t{sectors_per_cluster} * bytes_per_sector;
  if (unit == 0 || clusters == 0) return std::nullopt;
  DiskRoom room;
  room.unit = unit;
  room.free_bytes = to_caller.QuadPart / unit * unit;
  return room;
}

std::optional<std::int64_t> AllocatedSizeOf(host::File file) {
  FILE_STANDARD_INFO information{};
  if (!sys.GetFileInformationByHandleEx(reinterpret_cast<HANDLE>(file.value), FileStandardInfo,
                                        &information, sizeof information)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(information.AllocationSize.QuadPart);
}

std::optional<BsdLock> BsdLockOn(host::File) { return std::nullopt; }

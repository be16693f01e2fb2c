#include <windows.h>

#include "platform/disk_room.h"
#include "platform/entry_path-win32.h"
#include "platform/system_calls-win32.h"

using host::sys;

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

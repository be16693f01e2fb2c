// The host's file services on Windows.  Windows opens files by full path, so
// a directory of the walk is its full path; names come in code page 437 and
// go to Windows as UTF-16, the directories' paths are kept in UTF-8.

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/ascii_text.h"
#include "common/cp437.h"
#include "platform/host_file.h"
#include "platform/system_calls-win32.h"
#include "platform/wide_text-win32.h"

namespace host {

namespace {

/// How long an open waits for another program to let go of a file it holds
/// with a mode that denies ours.
constexpr DWORD kSharingWaitMs = 5000;

/// The longest name of one directory entry on Windows' file systems (NTFS,
/// FAT's long names, exFAT), in UTF-16 units: one per code page 437 character.
constexpr std::size_t kLongestEntryName = 255;

/// The longest pause between two tries while a lock or a share mode is held.
constexpr DWORD kLongestPauseMs = 50;

/// "No such device": the answer for a drive letter that names no device,
/// which the compiler's headers do not name.
constexpr DWORD kNoSuchDevice = 433;

/// The Windows error code of the last call of this layer that failed.
DWORD g_last_error = ERROR_SUCCESS;

/// The portable kind of a Windows error code, kept for LastFaultText.
Fault FaultOf(DWORD error) {
  if (error != ERROR_SUCCESS) g_last_error = error;
  switch (error) {
    case ERROR_SUCCESS: return Fault::None;
    case ERROR_FILE_NOT_FOUND: return Fault::NotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY: return Fault::PathNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return Fault::Exists;
    case ERROR_ACCESS_DENIED: return Fault::AccessDenied;
    case ERROR_WRITE_PROTECT: return Fault::ReadOnlyDisk;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return Fault::Sharing;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME: return Fault::NameTooLong;
    case ERROR_TOO_MANY_OPEN_FILES: return Fault::TooManyFiles;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case kNoSuchDevice: return Fault::NoDevice;
    case ERROR_NOT_READY: return Fault::NotReady;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Fault::DiskFull;
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_SEEK:
    case ERROR_IO_DEVICE: return Fault::DeviceError;
    default: return Fault::Other;
  }
}

Fault LastFault() { return FaultOf(GetLastError()); }

HANDLE HandleOf(File f) { return reinterpret_cast<HANDLE>(f.value); }

/// The UTF-16 form of a name in code page 437, each character as the glyph
/// the PC shows for it.
std::wstring WideOfCp437(std::string_view name) {
  std::wstring wide;
  wide.reserve(name.size());
  for (char c : name) {
    // Every glyph lies in the basic plane: one UTF-16 unit each.
    wide += static_cast<wchar_t>(Cp437CodePoint(static_cast<std::uint8_t>(c)));
  }
  return wide;
}

/// The code page 437 form of a name Windows gives, or nothing when a
/// character has no code page 437 glyph.
std::optional<std::string> Cp437OfWide(std::wstring_view wide) {
  std::string name;
  name.reserve(wide.size());
  for (wchar_t c : wide) {
    const int code = Cp437CodeOf(static_cast<char32_t>(c));
    // Surrogates have no glyph either, so a name beyond the basic plane is
    // refused as a whole.
    if (code < 0) return std::nullopt;
    name += static_cast<char>(code);
  }
  return name;
}


/// The path of the entry `name` (code page 437) inside `directory`.
std::wstring PathIn(const Directory& directory, std::string_view name) {
  std::wstring path = WideOfUtf8(directory.path);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + WideOfCp437(name);
}

/// Letter case matters nowhere in a DOS name: only a to z and A to Z are
/// folded, every other byte compares as itself.
bool SameRegardlessOfCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

/// True for the names Windows keeps for its devices in every directory: CON,
/// PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (also with the superscript two),
/// CONIN$ and CONOUT$, with any extension and blanks before it.
bool IsWindowsDeviceName(std::string_view name) {
  std::string base(WithoutTrailingBlanks(name.substr(0, name.find('.'))));
  for (char& c : base) c = AsciiUpper(c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
      base == "CONOUT$") {
    return true;
  }
  if (base.size() != 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  const char last = base[3];
  return (last >= '0' && last <= '9') || static_cast<unsigned char>(last) == 0xFD;
}

/// True when the open file lies on a volume that takes no writes.
bool OnReadOnlyVolume(HANDLE handle) {
  DWORD flags = 0;
  return sys.GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr,
                                           0) &&
         (flags & FILE_READ_ONLY_VOLUME) != 0;
}

/// Anything that is not a disk file; Windows has no error code of its own
/// for that, its nearest is "access denied".
Fault NotADiskFile() {
  g_last_error = ERROR_ACCESS_DENIED;
  return Fault::NotRegular;
}

/// Waits before the next try, a little longer each time; false once `wait_ms`
/// have passed.
bool PauseBeforeRetry(DWORD& waited_ms, DWORD& pause_ms, DWORD wait_ms) {
  if (waited_ms >= wait_ms) return false;
  sys.Sleep(pause_ms);
  waited_ms += pause_ms;
  if (pause_ms < kLongestPauseMs) pause_ms *= 2;
  return true;
}

/// Checks that `path` names a directory and keeps it as `out`.
Fault UseDirectory(const std::wstring& path, Directory& out) {
  const DWORD attributes = sys.GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastFault();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FaultOf(ERROR_DIRECTORY);
  out.value = -1;
  out.path = Utf8OfWide(path);
  return Fault::None;
}

}  // namespace

const bool kDriveLetters = true;

Fault OpenStartDirectory(char drive, bool from_root, Directory& out) {
  if (drive == 0) {
    if (from_root) return UseDirectory(FullPathOf(L"\\"), out);
    const DWORD size = sys.GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return LastFault();
    std::wstring current(size, L'\0');
    const DWORD length = sys.GetCurrentDirectoryW(size, current.data());
    if (length == 0) return LastFault();
    if (length >= size) return FaultOf(ERROR_FILENAME_EXCED_RANGE);  // moved on meanwhile
    current.resize(length);
    return UseDirectory(current, out);
  }
  const wchar_t letter = static_cast<wchar_t>(AsciiUpper(drive));
  const std::wstring root{letter, L':', L'\\'};
  if (sys.GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR) return FaultOf(ERROR_INVALID_DRIVE);
  if (from_root) return UseDirectory(root, out);
  // The drive's own current directory, as the process last left it there.
  const std::wstring current = FullPathOf(std::wstring{letter, L':'});
  if (current.empty()) return LastFault();
  return UseDirectory(current, out);
}

Fault OpenDirectory(const Directory& in, const std::string& name, Directory& out) {
  if (IsWindowsDeviceName(name)) return FaultOf(ERROR_DIRECTORY);
  // Windows' file systems take no longer name for one entry; some of them,
  // and Wine, would only say that the path was not found.
  if (name.size() > kLongestEntryName) return FaultOf(ERROR_FILENAME_EXCED_RANGE);
  const std::wstring full = FullPathOf(PathIn(in, name));
  if (full.empty()) return LastFault();
  return UseDirectory(full, out);
}

Fault FindEntry(const Directory& in, const std::string& name, std::optional<std::string>& found) {
  found = name;
  if (name == "." || name == ".." || IsWindowsDeviceName(name)) return Fault::None;
  // The file system decides whether letter case matters; where it does not,
  // the name as spelled finds the file in any case.
  if (sys.GetFileAttributesW(PathIn(in, name).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return Fault::None;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return Fault::None;  // the open tells what is wrong

  // A directory that tells letter cases apart: the first entry in byte order
  // that matches regardless of case.
  found.reset();
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = sys.FindFirstFileW(PathIn(in, "*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? Fault::None : FaultOf(error);
  }
  Fault fault = Fault::None;
  for (;;) {
    const std::optional<std::string> entry_name = Cp437OfWide(entry.cFileName);
    if (entry_name && SameRegardlessOfCase(*entry_name, name) &&
        (!found || *entry_name < *found)) {
      found = entry_name;
    }
    if (!sys.FindNextFileW(listing, &entry)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) fault = LastFault();
      break;
    }
  }
  sys.FindClose(listing);
  if (fault != Fault::None) found.reset();
  return fault;
}

Fault OpenFile(const Directory& in, const std::string& name, Mode mode, File& out) {
  out = File{};
  // A device is never opened: a printer port or the console could block or
  // take the bytes meant for a file.
  if (IsWindowsDeviceName(name)) return NotADiskFile();
  const std::wstring path = PathIn(in, name);
  // Nor is a directory or a device under a name of its own: looked at before
  // the open, and on the open handle again.
  if (mode != Mode::Create) {
    const DWORD attributes = sys.GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
      return NotADiskFile();
    }
  }
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::ReadWrite: break;
    case Mode::WriteOnly: access = GENERIC_WRITE; break;
    case Mode::ReadOnly:
    case Mode::ReadText: access = GENERIC_READ; break;
    case Mode::Create: disposition = CREATE_NEW; break;
  }
  DWORD waited_ms = 0;
  DWORD pause_ms = 1;
  for (;;) {
    // Others may open the file too while it is open here; a lock, not the
    // share mode, keeps a reader from a record half written.
    const HANDLE handle = sys.CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      out.value = reinterpret_cast<std::intptr_t>(handle);
      return Fault::None;
    }
    const Fault fault = LastFault();
    // A program that holds the file with a mode that denies this access is
    // waited for, as a lock is.
    if (fault != Fault::Sharing || !PauseBeforeRetry(waited_ms, pause_ms, kSharingWaitMs)) {
      return fault;
    }
  }
}

Fault CheckRegularFile(File f) {
  const HANDLE handle = HandleOf(f);
  SetLastError(ERROR_SUCCESS);
  const DWORD type = sys.GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != ERROR_SUCCESS) return LastFault();
  if (type != FILE_TYPE_DISK) return NotADiskFile();
  BY_HANDLE_FILE_INFORMATION information{};
  if (!sys.GetFileInformationByHandle(handle, &information)) return LastFault();
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return NotADiskFile();
  }
  return Fault::None;
}

Fault LockWholeFile(File f, bool exclusive, int wait_ms) {
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0u);
  const DWORD limit_ms = wait_ms > 0 ? static_cast<DWORD>(wait_ms) : 0u;
  DWORD waited_ms = 0;
  DWORD pause_ms = 1;
  for (;;) {
    // Every byte the file has or may ever have, from offset 0.
    OVERLAPPED from_start{};
    if (sys.LockFileEx(HandleOf(f), flags, 0, MAXDWORD, MAXDWORD, &from_start)) return Fault::None;
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
      g_last_error = error;
      return Fault::NoLocks;
    }
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION &&
        error != ERROR_IO_PENDING) {
      return FaultOf(error);
    }
    if (!PauseBeforeRetry(waited_ms, pause_ms, limit_ms)) return FaultOf(ERROR_LOCK_VIOLATION);
  }
}

Fault ReadAt(File f, std::uint8_t* buffer, std::size_t size, std::int64_t offset,
             std::size_t& got) {
  got = 0;
  while (got < size) {
    const std::uint64_t at = static_cast<std::uint64_t>(offset) + got;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
    DWORD read = 0;
    if (!sys.ReadFile(HandleOf(f), buffer + got, ask, &read, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return LastFault();
    }
    if (read == 0) break;
    got += read;
  }
  return Fault::None;
}

Fault WriteAt(File f, const std::uint8_t* buffer, std::size_t size, std::int64_t offset,
              std::size_t& put) {
  put = 0;
  const auto at = static_cast<std::uint64_t>(offset);
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(at >> 32);
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD written = 0;
  const BOOL ok = sys.WriteFile(HandleOf(f), buffer, ask, &written, &position);
  put = written;
  if (ok) return Fault::None;
  const DWORD error = GetLastError();
  // Part of the bytes stored before the disk filled up is a short write,
  // which the caller takes back.
  if ((error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) && written > 0) {
    return Fault::None;
  }
  // A file opened for reading only on a write-protected disk: the refusal is
  // the disk's, not the file's.
  if (error == ERROR_ACCESS_DENIED && OnReadOnlyVolume(HandleOf(f))) {
    return FaultOf(ERROR_WRITE_PROTECT);
  }
  return FaultOf(error);
}

Fault Truncate(File f, std::int64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  if (!sys.SetFileInformationByHandle(HandleOf(f), FileEndOfFileInfo, &end, sizeof end)) {
    return LastFault();
  }
  return Fault::None;
}

Fault SizeOf(File f, std::int64_t& size) {
  LARGE_INTEGER length{};
  if (!sys.GetFileSizeEx(HandleOf(f), &length)) {
    size = -1;
    return LastFault();
  }
  size = length.QuadPart;
  return Fault::None;
}

Fault Close(File& file) {
  if (!IsOpen(file)) return Fault::None;
  const HANDLE handle = HandleOf(file);
  file = kNoFile;
  // The lock goes at once, not whenever Windows gets round to it after the
  // close; a file never locked just says so.
  OVERLAPPED from_start{};
  sys.UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &from_start);
  return sys.CloseHandle(handle) ? Fault::None : LastFault();
}

void Close(Directory& directory) { directory = Directory{}; }

std::string LastFaultText() {
  const std::string words = SystemText(g_last_error);
  if (words.empty()) return "Windows error " + std::to_string(g_last_error);
  return words;
}

}  // namespace host

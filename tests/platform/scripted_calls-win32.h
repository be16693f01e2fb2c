#pragma once
// The Windows table of calls as the tests script it: each entry notes its
// call, gives the fault the script has for it, and otherwise makes the real
// call; the standard output is a handle of the table's own whose bytes are
// kept, not written, the clock stands still and the pauses pass at once.
// Besides, the table can answer of its own for an entry what Wine cannot
// make: a link, hard links, an access list (Fakes).
#include <windows.h>

#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <map>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_calls-win32.h"
#include "tests/platform/scripted_calls.h"

namespace scripted {

/// An error code and its name, for the tables of the errors each call can
/// give.
struct Error {
  DWORD number;
  const char* name;
};

/// The Error of a code, named as Windows' headers name it.
#define OSKIVER_ERROR(code) ::scripted::Error{code, #code}

/// The script of the table in place.
inline Script* g_script = nullptr;

/// The host's own calls, kept when the scripted table is put in place: the
/// entries make the real calls through it, and it goes back when the table
/// goes.
inline host::SystemCalls g_real{};

/// The standard output and error while the table is in place: no handles of
/// Windows', so that nothing is written anywhere.
inline const HANDLE kOutput = reinterpret_cast<HANDLE>(std::intptr_t{0x5105});
inline const HANDLE kError = reinterpret_cast<HANDLE>(std::intptr_t{0x5109});
/// The table's standard input: no console, nothing to read.
inline const HANDLE kInput = reinterpret_cast<HANDLE>(std::intptr_t{0x510d});

/// The standard streams the program gave handles of its own (the null
/// device for a stream it found missing), kept for the table, not for the
/// test's process, and closed when the table goes.
inline std::map<DWORD, HANDLE> g_std_set;

/// The command line the table gives, in UTF-16.
inline std::wstring g_command_line;

/// The time the clock of the table gives: Saturday, 2026-03-07 12:00:00.250.
inline constexpr SYSTEMTIME kFrozenClock{2026, 3, 6, 7, 12, 0, 0, 250};

/// The detail of a CreateFileW call: its access, as kRead and kWrite, and its
/// disposition, as kCreate for CREATE_NEW.
inline constexpr long kRead = 1;
inline constexpr long kWrite = 2;
inline constexpr long kCreate = 4;

/// What the table answers of its own for one entry, named by `entry`: the
/// last part of its path or its whole path (for a handle, the last part of
/// the path it was opened under).  GetFileAttributesW and
/// GetFileInformationByHandle add `attributes` to Windows' answer
/// (GetFileAttributesW gives them alone where Windows finds nothing),
/// GetFileInformationByHandle gives `links` hard links when not 0, and
/// DeviceIoControl asked for the reparse point gives a symbolic link to
/// `link_target` when that is not empty (with `relative`, relative to the
/// link's directory).
struct FakedEntry {
  std::string entry;
  DWORD attributes = 0;
  DWORD links = 0;
  std::wstring link_target;
  bool relative = true;
};

/// The access list GetNamedSecurityInfoW gives for the entry `entry` (named
/// as in FakedEntry): the bytes of an ACL, or none for a NULL one.
struct FakedAccessList {
  std::string entry;
  std::optional<std::vector<BYTE>> list;
};

/// The answers of the table's own while it is in place; `drive_types`
/// gives GetDriveTypeW's answer for a drive's root ("N:\\"), in place of
/// Windows'.
struct Fakes {
  std::vector<FakedEntry> entries;
  std::vector<FakedAccessList> access_lists;
  std::map<std::string, UINT> drive_types;
};

/// The fakes of the table in place.
inline Fakes* g_fakes = nullptr;

/// A wide name in plain bytes, for a call's words: the tests' names are ASCII.
inline std::string Narrow(LPCWSTR text) {
  std::string narrow;
  for (; text && *text; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '?';
  return narrow;
}

/// The name of a path's last part.
inline std::string LastPart(LPCWSTR path) {
  const std::string full = Narrow(path);
  const std::size_t slash = full.find_last_of("\\/");
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

/// The name a handle was opened under, for a call's words.
inline std::string NameOf(HANDLE handle) {
  if (handle == kOutput) return "standard output";
  if (handle == kError) return "standard error";
  if (handle == kInput) return "standard input";
  const auto found = g_script->open.find(reinterpret_cast<std::intptr_t>(handle));
  return found != g_script->open.end()
             ? found->second
             : "handle " + std::to_string(reinterpret_cast<std::intptr_t>(handle));
}

/// Where an overlapped call reads or writes, in words.
inline std::string At(LPOVERLAPPED position) {
  if (!position) return "";
  if (position->Offset == 0xFFFFFFFFu && position->OffsetHigh == 0xFFFFFFFFu) return " at the end";
  const std::uint64_t offset =
      (static_cast<std::uint64_t>(position->OffsetHigh) << 32) | position->Offset;
  return " at " + std::to_string(offset);
}

/// The faked entry a path names, or nullptr.
inline const FakedEntry* FakedAt(LPCWSTR path) {
  if (!g_fakes) return nullptr;
  for (const FakedEntry& faked : g_fakes->entries) {
    if (faked.entry == LastPart(path) || faked.entry == Narrow(path)) return &faked;
  }
  return nullptr;
}

/// The faked entry a handle was opened for, or nullptr.
inline const FakedEntry* FakedFor(HANDLE handle) {
  if (!g_fakes) return nullptr;
  const auto found = g_script->open.find(reinterpret_cast<std::intptr_t>(handle));
  if (found == g_script->open.end()) return nullptr;
  for (const FakedEntry& faked : g_fakes->entries) {
    if (faked.entry == found->second) return &faked;
  }
  return nullptr;
}

/// Gives the fault's error as the last error.
inline void SetFault(const Fault& fault) { SetLastError(static_cast<DWORD>(fault.error)); }

/// A call that answers FALSE when it fails.
inline bool FailsAt(const char* name, const std::string& what, long detail) {
  if (const Fault* fault = Meet(*g_script, name, what, detail)) {
    SetFault(*fault);
    return true;
  }
  return false;
}

namespace win32 {

inline HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE model) {
  const long detail = ((access & GENERIC_READ) ? kRead : 0) |
                      ((access & GENERIC_WRITE) ? kWrite : 0) |
                      (disposition == CREATE_NEW ? kCreate : 0);
  std::string what = LastPart(path);
  what += (detail & kRead) ? " GENERIC_READ" : "";
  what += (detail & kWrite) ? " GENERIC_WRITE" : "";
  what += disposition == CREATE_NEW ? " CREATE_NEW" : " OPEN_EXISTING";
  if (FailsAt("CreateFileW", what, detail)) return INVALID_HANDLE_VALUE;
  // The table's world has no console of its own to open.
  if (std::wstring_view(path) == L"CONOUT$" || std::wstring_view(path) == L"CONIN$") {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle =
      g_real.CreateFileW(path, access, share, security, disposition, flags, model);
  if (handle != INVALID_HANDLE_VALUE) {
    g_script->open[reinterpret_cast<std::intptr_t>(handle)] = LastPart(path);
    // A standard stream's slot that names a handle closed since, whose value
    // Windows gives this file: the slot names the file's handle now.
    for (auto landing = g_script->lands_on.begin(); landing != g_script->lands_on.end();
         ++landing) {
      if (what.find(landing->first) == std::string::npos) continue;
      static constexpr DWORD kSlots[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
      g_std_set[kSlots[landing->second]] = handle;
      g_script->lands_on.erase(landing);
      break;
    }
  }
  return handle;
}

/// The handle is gone after CloseHandle whatever it answers.
inline BOOL WINAPI CloseHandle(HANDLE handle) {
  const Fault* fault = Meet(*g_script, "CloseHandle", NameOf(handle), 0);
  g_script->open.erase(reinterpret_cast<std::intptr_t>(handle));
  const BOOL closed = g_real.CloseHandle(handle);
  if (!fault) return closed;
  SetFault(*fault);
  return FALSE;
}

inline BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read,
                            LPOVERLAPPED position) {
  const Fault* fault = Meet(*g_script, "ReadFile",
                            NameOf(handle) + " " + std::to_string(size) + At(position),
                            static_cast<long>(size));
  if (fault && fault->count < 0) {
    if (read) *read = 0;
    SetFault(*fault);
    return FALSE;
  }
  const DWORD asked = fault ? std::min(size, static_cast<DWORD>(fault->count)) : size;
  return g_real.ReadFile(handle, buffer, asked, read, position);
}

/// The standard output's bytes are kept in the script; a write to a file is
/// made.  A short fault with an error too stores its count, then fails.
inline BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD size, LPDWORD written,
                             LPOVERLAPPED position) {
  const Fault* fault = Meet(*g_script, "WriteFile",
                            NameOf(handle) + " " + std::to_string(size) + At(position),
                            static_cast<long>(size));
  if (written) *written = 0;
  if (fault && fault->count < 0) {
    SetFault(*fault);
    return FALSE;
  }
  const DWORD moved = fault ? std::min(size, static_cast<DWORD>(fault->count)) : size;
  BOOL ok = TRUE;
  if (handle == kOutput || handle == kError) {
    (handle == kOutput ? g_script->output : g_script->errors)
        .append(static_cast<const char*>(buffer), moved);
    if (written) *written = moved;
  } else {
    ok = g_real.WriteFile(handle, buffer, moved, written, position);
  }
  if (ok && fault && fault->error != 0) {
    SetFault(*fault);
    return FALSE;
  }
  return ok;
}

inline BOOL WINAPI SetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind,
                                              LPVOID information, DWORD size) {
  std::string what = NameOf(handle);
  if (kind == FileEndOfFileInfo) {
    what += " end of file at " +
            std::to_string(static_cast<FILE_END_OF_FILE_INFO*>(information)->EndOfFile.QuadPart);
  }
  if (FailsAt("SetFileInformationByHandle", what, kind)) return FALSE;
  return g_real.SetFileInformationByHandle(handle, kind, information, size);
}

inline BOOL WINAPI GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
  if (FailsAt("GetFileSizeEx", NameOf(handle), 0)) return FALSE;
  return g_real.GetFileSizeEx(handle, size);
}

inline DWORD WINAPI GetFileType(HANDLE handle) {
  if (FailsAt("GetFileType", NameOf(handle), 0)) return FILE_TYPE_UNKNOWN;
  return g_real.GetFileType(handle);
}

inline BOOL WINAPI GetFileInformationByHandle(HANDLE handle,
                                              LPBY_HANDLE_FILE_INFORMATION information) {
  if (FailsAt("GetFileInformationByHandle", NameOf(handle), 0)) return FALSE;
  const BOOL ok = g_real.GetFileInformationByHandle(handle, information);
  if (const FakedEntry* faked = FakedFor(handle); ok && faked) {
    information->dwFileAttributes |= faked->attributes;
    if (faked->links != 0) information->nNumberOfLinks = faked->links;
  }
  return ok;
}

inline BOOL WINAPI GetVolumeInformationByHandleW(HANDLE handle, LPWSTR name, DWORD name_size,
                                                 LPDWORD serial, LPDWORD longest_name,
                                                 LPDWORD flags, LPWSTR file_system,
                                                 DWORD file_system_size) {
  if (FailsAt("GetVolumeInformationByHandleW", NameOf(handle), 0)) return FALSE;
  return g_real.GetVolumeInformationByHandleW(
      handle, name, name_size, serial, longest_name, flags, file_system, file_system_size);
}

inline BOOL WINAPI LockFileEx(HANDLE handle, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                              LPOVERLAPPED from) {
  const std::string what =
      NameOf(handle) + ((flags & LOCKFILE_EXCLUSIVE_LOCK) ? " exclusive" : " shared");
  if (FailsAt("LockFileEx", what, static_cast<long>(flags))) return FALSE;
  return g_real.LockFileEx(handle, flags, reserved, low, high, from);
}

inline BOOL WINAPI UnlockFileEx(HANDLE handle, DWORD reserved, DWORD low, DWORD high,
                                LPOVERLAPPED from) {
  if (FailsAt("UnlockFileEx", NameOf(handle), 0)) return FALSE;
  return g_real.UnlockFileEx(handle, reserved, low, high, from);
}

inline DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
  if (FailsAt("GetFileAttributesW", LastPart(path), 0)) return INVALID_FILE_ATTRIBUTES;
  const DWORD attributes = g_real.GetFileAttributesW(path);
  const FakedEntry* faked = FakedAt(path);
  if (!faked) return attributes;
  if (attributes != INVALID_FILE_ATTRIBUTES) return attributes | faked->attributes;
  SetLastError(ERROR_SUCCESS);
  return faked->attributes;
}

inline HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW entry) {
  if (FailsAt("FindFirstFileW", LastPart(pattern), 0)) return INVALID_HANDLE_VALUE;
  const HANDLE listing = g_real.FindFirstFileW(pattern, entry);
  if (listing != INVALID_HANDLE_VALUE) {
    g_script->open[reinterpret_cast<std::intptr_t>(listing)] = "listing " + Narrow(pattern);
  }
  return listing;
}

inline BOOL WINAPI FindNextFileW(HANDLE listing, LPWIN32_FIND_DATAW entry) {
  if (FailsAt("FindNextFileW", NameOf(listing), 0)) return FALSE;
  return g_real.FindNextFileW(listing, entry);
}

/// The listing is gone after FindClose whatever it answers.
inline BOOL WINAPI FindClose(HANDLE listing) {
  const Fault* fault = Meet(*g_script, "FindClose", NameOf(listing), 0);
  g_script->open.erase(reinterpret_cast<std::intptr_t>(listing));
  const BOOL closed = g_real.FindClose(listing);
  if (!fault) return closed;
  SetFault(*fault);
  return FALSE;
}

inline DWORD WINAPI GetCurrentDirectoryW(DWORD size, LPWSTR path) {
  if (FailsAt("GetCurrentDirectoryW", std::to_string(size), static_cast<long>(size))) return 0;
  return g_real.GetCurrentDirectoryW(size, path);
}

inline DWORD WINAPI GetFullPathNameW(LPCWSTR path, DWORD size, LPWSTR full, LPWSTR* name) {
  if (FailsAt("GetFullPathNameW", LastPart(path), static_cast<long>(size))) return 0;
  return g_real.GetFullPathNameW(path, size, full, name);
}

inline UINT WINAPI GetDriveTypeW(LPCWSTR root) {
  if (FailsAt("GetDriveTypeW", Narrow(root), 0)) return DRIVE_UNKNOWN;
  if (g_fakes) {
    const auto faked = g_fakes->drive_types.find(Narrow(root));
    if (faked != g_fakes->drive_types.end()) return faked->second;
  }
  return g_real.GetDriveTypeW(root);
}

inline BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR path, PULARGE_INTEGER to_caller,
                                       PULARGE_INTEGER total, PULARGE_INTEGER free) {
  if (FailsAt("GetDiskFreeSpaceExW", Narrow(path), 0)) return FALSE;
  return g_real.GetDiskFreeSpaceExW(path, to_caller, total, free);
}

inline BOOL WINAPI GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectors_per_cluster,
                                     LPDWORD bytes_per_sector, LPDWORD free_clusters,
                                     LPDWORD clusters) {
  if (FailsAt("GetDiskFreeSpaceW", root ? Narrow(root) : std::string("current drive"), 0)) {
    return FALSE;
  }
  return g_real.GetDiskFreeSpaceW(root, sectors_per_cluster, bytes_per_sector, free_clusters,
                                  clusters);
}

inline BOOL WINAPI GetFileInformationByHandleEx(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind,
                                                LPVOID information, DWORD size) {
  if (FailsAt("GetFileInformationByHandleEx", NameOf(handle), static_cast<long>(kind))) {
    return FALSE;
  }
  return g_real.GetFileInformationByHandleEx(handle, kind, information, size);
}

inline BOOL WINAPI SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  if (FailsAt("SetFileAttributesW", LastPart(path), 0)) return FALSE;
  return g_real.SetFileAttributesW(path, attributes);
}

inline BOOL WINAPI FlushFileBuffers(HANDLE handle) {
  if (FailsAt("FlushFileBuffers", NameOf(handle), 0)) return FALSE;
  return g_real.FlushFileBuffers(handle);
}

inline BOOL WINAPI MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (FailsAt("MoveFileExW", LastPart(from) + " to " + LastPart(to), 0)) return FALSE;
  return g_real.MoveFileExW(from, to, flags);
}

inline BOOL WINAPI DeleteFileW(LPCWSTR path) {
  if (FailsAt("DeleteFileW", LastPart(path), 0)) return FALSE;
  return g_real.DeleteFileW(path);
}

inline DWORD WINAPI GetFinalPathNameByHandleW(HANDLE handle, LPWSTR path, DWORD size,
                                              DWORD flags) {
  if (FailsAt("GetFinalPathNameByHandleW", NameOf(handle), static_cast<long>(size))) return 0;
  return g_real.GetFinalPathNameByHandleW(handle, path, size, flags);
}

inline BOOL WINAPI SetCurrentDirectoryW(LPCWSTR path) {
  if (FailsAt("SetCurrentDirectoryW", LastPart(path), 0)) return FALSE;
  return g_real.SetCurrentDirectoryW(path);
}

/// A faked access list is handed out as Windows hands out its own: in one
/// block that the caller gives back with LocalFree.
inline DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR path, SE_OBJECT_TYPE kind,
                                          SECURITY_INFORMATION wanted, PSID* owner, PSID* group,
                                          PACL* dacl, PACL* sacl,
                                          PSECURITY_DESCRIPTOR* descriptor) {
  if (const ::scripted::Fault* fault =
          Meet(*g_script, "GetNamedSecurityInfoW", LastPart(path), 0)) {
    return static_cast<DWORD>(fault->error);
  }
  if (g_fakes) {
    for (const FakedAccessList& faked : g_fakes->access_lists) {
      if (faked.entry != LastPart(path) && faked.entry != Narrow(path)) continue;
      const std::size_t size = faked.list ? faked.list->size() : 1;
      void* block = LocalAlloc(LMEM_FIXED | LMEM_ZEROINIT, size);
      if (!block) return ERROR_NOT_ENOUGH_MEMORY;
      if (faked.list) std::memcpy(block, faked.list->data(), size);
      if (owner) *owner = nullptr;
      if (group) *group = nullptr;
      if (sacl) *sacl = nullptr;
      if (dacl) *dacl = faked.list ? static_cast<PACL>(block) : nullptr;
      *descriptor = block;
      return ERROR_SUCCESS;
    }
  }
  return g_real.GetNamedSecurityInfoW(path, kind, wanted, owner, group, dacl, sacl,
                                                descriptor);
}

/// A faked link's reparse point holds a symbolic link to its target.
inline BOOL WINAPI DeviceIoControl(HANDLE handle, DWORD code, LPVOID in, DWORD in_size,
                                   LPVOID out, DWORD out_size, LPDWORD returned,
                                   LPOVERLAPPED position) {
  if (FailsAt("DeviceIoControl", NameOf(handle), static_cast<long>(code))) return FALSE;
  const FakedEntry* faked = FakedFor(handle);
  if (code != FSCTL_GET_REPARSE_POINT || !faked || faked->link_target.empty()) {
    return g_real.DeviceIoControl(handle, code, in, in_size, out, out_size, returned,
                                            position);
  }
  // The tag, the data's length, the substitute name's offset and length,
  // the print name's, the flags, and the name itself (no print name).
  const WORD name_size = static_cast<WORD>(faked->link_target.size() * sizeof(wchar_t));
  const WORD data_size = static_cast<WORD>(12 + name_size);
  const DWORD total = 8u + data_size;
  if (out_size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* bytes = static_cast<unsigned char*>(out);
  const DWORD tag = IO_REPARSE_TAG_SYMLINK;
  const WORD head[] = {data_size, 0, 0, name_size, name_size, 0};
  const DWORD flags = faked->relative ? 1u : 0u;
  std::memcpy(bytes, &tag, 4);
  std::memcpy(bytes + 4, head, sizeof head);
  std::memcpy(bytes + 16, &flags, 4);
  std::memcpy(bytes + 20, faked->link_target.data(), name_size);
  if (returned) *returned = total;
  return TRUE;
}

inline HANDLE WINAPI GetStdHandle(DWORD which) {
  const std::string what = which == STD_OUTPUT_HANDLE  ? "standard output"
                           : which == STD_INPUT_HANDLE ? "standard input"
                                                       : "standard error";
  if (FailsAt("GetStdHandle", what, static_cast<long>(which))) {
    return INVALID_HANDLE_VALUE;
  }
  if (const auto set = g_std_set.find(which); set != g_std_set.end()) return set->second;
  if (which == STD_OUTPUT_HANDLE) return kOutput;
  if (which == STD_ERROR_HANDLE) return kError;
  return kInput;
}

inline BOOL WINAPI SetStdHandle(DWORD which, HANDLE handle) {
  if (FailsAt("SetStdHandle", std::to_string(which), 0)) return FALSE;
  // The handle is the process's stream from now on, no file left open.
  g_script->open.erase(reinterpret_cast<std::intptr_t>(handle));
  g_std_set[which] = handle;
  return TRUE;
}

/// The program's command line: the script's when it has one.
inline LPWSTR WINAPI GetCommandLineW() {
  if (g_script->command_line.empty()) return g_real.GetCommandLineW();
  g_command_line.assign(g_script->command_line.begin(), g_script->command_line.end());
  return g_command_line.data();
}

/// The table's standard output is no console.
inline BOOL WINAPI GetConsoleMode(HANDLE console, LPDWORD mode) {
  if (FailsAt("GetConsoleMode", NameOf(console), 0)) return FALSE;
  if (console == kOutput || console == kError || console == kInput) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return g_real.GetConsoleMode(console, mode);
}

inline BOOL WINAPI SetConsoleMode(HANDLE console, DWORD mode) {
  if (FailsAt("SetConsoleMode", NameOf(console), 0)) return FALSE;
  return g_real.SetConsoleMode(console, mode);
}

inline BOOL WINAPI WriteConsoleW(HANDLE console, const VOID* text, DWORD size, LPDWORD written,
                                 LPVOID reserved) {
  if (FailsAt("WriteConsoleW", NameOf(console), static_cast<long>(size))) return FALSE;
  return g_real.WriteConsoleW(console, text, size, written, reserved);
}

inline BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console,
                                              PCONSOLE_SCREEN_BUFFER_INFO information) {
  if (FailsAt("GetConsoleScreenBufferInfo", NameOf(console), 0)) return FALSE;
  return g_real.GetConsoleScreenBufferInfo(console, information);
}

inline BOOL WINAPI GetConsoleCursorInfo(HANDLE console, PCONSOLE_CURSOR_INFO information) {
  if (FailsAt("GetConsoleCursorInfo", NameOf(console), 0)) return FALSE;
  return g_real.GetConsoleCursorInfo(console, information);
}

inline BOOL WINAPI SetConsoleCursorInfo(HANDLE console, const CONSOLE_CURSOR_INFO* information) {
  if (FailsAt("SetConsoleCursorInfo", NameOf(console), 0)) return FALSE;
  return g_real.SetConsoleCursorInfo(console, information);
}

inline BOOL WINAPI SetConsoleCursorPosition(HANDLE console, COORD place) {
  if (FailsAt("SetConsoleCursorPosition", NameOf(console), 0)) return FALSE;
  return g_real.SetConsoleCursorPosition(console, place);
}

inline BOOL WINAPI FillConsoleOutputCharacterW(HANDLE console, WCHAR character, DWORD count,
                                               COORD from, LPDWORD done) {
  if (FailsAt("FillConsoleOutputCharacterW", NameOf(console), 0)) return FALSE;
  return g_real.FillConsoleOutputCharacterW(console, character, count, from, done);
}

inline BOOL WINAPI FillConsoleOutputAttribute(HANDLE console, WORD attribute, DWORD count,
                                              COORD from, LPDWORD done) {
  if (FailsAt("FillConsoleOutputAttribute", NameOf(console), 0)) return FALSE;
  return g_real.FillConsoleOutputAttribute(console, attribute, count, from, done);
}

inline BOOL WINAPI SetConsoleTextAttribute(HANDLE console, WORD attribute) {
  if (FailsAt("SetConsoleTextAttribute", NameOf(console), 0)) return FALSE;
  return g_real.SetConsoleTextAttribute(console, attribute);
}

inline BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (FailsAt("SetConsoleCtrlHandler", "", 0)) return FALSE;
  return g_real.SetConsoleCtrlHandler(handler, add);
}

inline BOOL WINAPI FlushConsoleInputBuffer(HANDLE console) {
  if (FailsAt("FlushConsoleInputBuffer", NameOf(console), 0)) return FALSE;
  return g_real.FlushConsoleInputBuffer(console);
}

inline DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD wait_ms) {
  if (FailsAt("WaitForSingleObject", NameOf(handle), 0)) return WAIT_FAILED;
  return g_real.WaitForSingleObject(handle, wait_ms);
}

inline BOOL WINAPI ReadConsoleInputW(HANDLE console, PINPUT_RECORD records, DWORD size,
                                     LPDWORD read) {
  if (FailsAt("ReadConsoleInputW", NameOf(console), 0)) return FALSE;
  return g_real.ReadConsoleInputW(console, records, size, read);
}

/// The pause passes at once: a wait for a lock or a share takes no time.
inline VOID WINAPI Sleep(DWORD pause_ms) {
  Meet(*g_script, "Sleep", std::to_string(pause_ms) + " ms", 0);
}

/// The clock stands at kFrozenClock.
inline VOID WINAPI GetLocalTime(LPSYSTEMTIME now) {
  Meet(*g_script, "GetLocalTime", "", 0);
  *now = kFrozenClock;
}

}  // namespace win32

/// The scripted table, in place of the host's for as long as the object
/// lives; the real calls are back when it goes.
struct ScriptedCalls {
  Script script;
  Fakes fakes;

  ScriptedCalls() {
    // One table at a time: a second would keep the first's entries as the
    // real calls.
    if (g_script != nullptr) std::abort();
    g_script = &script;
    g_fakes = &fakes;
    g_real = host::sys;
    host::sys = host::SystemCalls{
        .CreateFileW = &win32::CreateFileW,
        .CloseHandle = &win32::CloseHandle,
        .ReadFile = &win32::ReadFile,
        .WriteFile = &win32::WriteFile,
        .SetFileInformationByHandle = &win32::SetFileInformationByHandle,
        .GetFileSizeEx = &win32::GetFileSizeEx,
        .GetFileType = &win32::GetFileType,
        .GetFileInformationByHandle = &win32::GetFileInformationByHandle,
        .GetVolumeInformationByHandleW = &win32::GetVolumeInformationByHandleW,
        .LockFileEx = &win32::LockFileEx,
        .UnlockFileEx = &win32::UnlockFileEx,
        .GetFileAttributesW = &win32::GetFileAttributesW,
        .FindFirstFileW = &win32::FindFirstFileW,
        .FindNextFileW = &win32::FindNextFileW,
        .FindClose = &win32::FindClose,
        .GetCurrentDirectoryW = &win32::GetCurrentDirectoryW,
        .GetFullPathNameW = &win32::GetFullPathNameW,
        .GetDriveTypeW = &win32::GetDriveTypeW,
        .GetDiskFreeSpaceExW = &win32::GetDiskFreeSpaceExW,
        .GetDiskFreeSpaceW = &win32::GetDiskFreeSpaceW,
        .GetFileInformationByHandleEx = &win32::GetFileInformationByHandleEx,
        .SetFileAttributesW = &win32::SetFileAttributesW,
        .FlushFileBuffers = &win32::FlushFileBuffers,
        .MoveFileExW = &win32::MoveFileExW,
        .DeleteFileW = &win32::DeleteFileW,
        .GetFinalPathNameByHandleW = &win32::GetFinalPathNameByHandleW,
        .SetCurrentDirectoryW = &win32::SetCurrentDirectoryW,
        .GetNamedSecurityInfoW = &win32::GetNamedSecurityInfoW,
        .DeviceIoControl = &win32::DeviceIoControl,
        .GetCommandLineW = &win32::GetCommandLineW,
        .GetStdHandle = &win32::GetStdHandle,
        .SetStdHandle = &win32::SetStdHandle,
        .GetConsoleMode = &win32::GetConsoleMode,
        .SetConsoleMode = &win32::SetConsoleMode,
        .WriteConsoleW = &win32::WriteConsoleW,
        .GetConsoleScreenBufferInfo = &win32::GetConsoleScreenBufferInfo,
        .GetConsoleCursorInfo = &win32::GetConsoleCursorInfo,
        .SetConsoleCursorInfo = &win32::SetConsoleCursorInfo,
        .SetConsoleCursorPosition = &win32::SetConsoleCursorPosition,
        .FillConsoleOutputCharacterW = &win32::FillConsoleOutputCharacterW,
        .FillConsoleOutputAttribute = &win32::FillConsoleOutputAttribute,
        .SetConsoleTextAttribute = &win32::SetConsoleTextAttribute,
        .SetConsoleCtrlHandler = &win32::SetConsoleCtrlHandler,
        .FlushConsoleInputBuffer = &win32::FlushConsoleInputBuffer,
        .WaitForSingleObject = &win32::WaitForSingleObject,
        .ReadConsoleInputW = &win32::ReadConsoleInputW,
        .Sleep = &win32::Sleep,
        .GetLocalTime = &win32::GetLocalTime,
    };
  }
  ~ScriptedCalls() {
    for (const auto& [which, handle] : g_std_set) g_real.CloseHandle(handle);
    g_std_set.clear();
    host::sys = g_real;
    g_script = nullptr;
    g_fakes = nullptr;
  }
  ScriptedCalls(const ScriptedCalls&) = delete;
  ScriptedCalls& operator=(const ScriptedCalls&) = delete;
};

}  // namespace scripted

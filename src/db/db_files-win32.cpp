// oskiver-db's files on Windows.  Paths come in UTF-8 and go to Windows as
// UTF-16; a backslash and a slash both separate directories.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>

#include "common/ascii_text.h"
#include "db/db_files.h"
#include "db/shown_name.h"
#include "files/data_file.h"
#include "platform/host_file.h"
#include "platform/process.h"
#include "platform/system_calls-win32.h"
#include "platform/wide_text-win32.h"

using host::sys;

namespace {

using host::Fault;

std::string ErrorText(std::string_view what, const std::string& path, DWORD error) {
  const std::string words = SystemText(error);
  return std::string(what) + " " + ShownName(path) + ": " +
         (words.empty() ? "error " + std::to_string(error) : words);
}


HANDLE HandleOf(host::File file) { return reinterpret_cast<HANDLE>(file.value); }

/// True when Windows takes `path` for a device, whatever directory it names:
/// the device namespace (\\.\), or a file name that is a device's before its
/// first dot, in any letter case (NUL, CON, COM1, LPT1.TXT and so on).
bool IsDeviceName(std::string_view path) {
  if (path.starts_with("\\\\.\\") || path.starts_with("//./")) return true;
  std::string name(path.substr(FileNameStart(path)));
  name = name.substr(0, name.find('.'));
  while (!name.empty() && (name.back() == ' ' || name.back() == ':')) name.pop_back();
  for (char& c : name) c = AsciiUpper(c);
  if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" ||
      name == "CONOUT$") {
    return true;
  }
  return name.size() == 4 && (name.starts_with("COM") || name.starts_with("LPT")) &&
         name[3] >= '1' && name[3] <= '9';
}

/// Opens `path` for reading, shared with everyone who has it open.
HANDLE OpenForReading(const std::wstring& path) {
  return sys.CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// Opens `path` to look at it only, neither reading nor writing, a directory
/// too.
HANDLE OpenToLookAt(const std::wstring& path) {
  return sys.CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

/// The identity of the open file; not known for what is no disk file.
FileIdentity IdentityOf(HANDLE handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION information{};
  if (sys.GetFileType(handle) == FILE_TYPE_DISK &&
      sys.GetFileInformationByHandle(handle, &information)) {
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                     information.nFileIndexLow;
    identity.known = true;
  }
  return identity;
}

bool Same(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

/// Opens the file at `path`, shown as `shown`, as a file of records.
std::string OpenRecordsAt(const std::string& path, const std::string& shown,
                          RecordInput& input) {
  input = RecordInput{};
  input.name = shown;
  // Looked at before the open, so that a device or directory is never
  // opened for reading.
  if (IsDeviceName(path)) return NotRegular(shown);
  const std::wstring wide = WideOfUtf8(path);
  const DWORD attributes = sys.GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return NotRegular(shown);
  }
  const HANDLE handle = OpenForReading(wide);
  if (handle == INVALID_HANDLE_VALUE) return ErrorText("cannot open", shown, GetLastError());
  input.file.value = reinterpret_cast<std::intptr_t>(handle);
  // And again on the open file.
  std::string error;
  if (const Fault kind = host::CheckRegularFile(input.file); kind != Fault::None) {
    error = kind == Fault::NotRegular ? NotRegular(shown) : FaultText("cannot read", shown);
  }
  if (error.empty()) error = LockShared(input);
  if (error.empty()) {
    if (host::SizeOf(input.file, input.size) != Fault::None) {
      error = FaultText("cannot read", shown);
    }
    Unlock(input);
  }
  if (!error.empty()) CloseRecordFile(input);
  return error;
}

/// Writes all of `bytes` to the handle.
DWORD WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!sys.WriteFile(handle, bytes.data(), ask, &put, nullptr)) return GetLastError();
    // A write that stores nothing found no room for any byte.
    if (put == 0) return ERROR_DISK_FULL;
    bytes.remove_prefix(put);
  }
  return ERROR_SUCCESS;
}

/// The path a handle's file has now, links followed; empty when Windows
/// cannot tell.
std::wstring FinalPathOf(HANDLE handle) {
  DWORD size = MAX_PATH;
  for (;;) {
    std::wstring path(size, L'\0');
    const DWORD length =
        sys.GetFinalPathNameByHandleW(handle, path.data(), size, FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    if (length < size) {
      path.resize(length);
      return path;
    }
    size = length + 1;
  }
}

/// Makes the new file of the database beside its target: a name of its own
/// in the same directory, so that the move over the old one stays on one
/// disk; it starts with a dot, which no lookup of the database's own name
/// can match.
std::string MakeNewFile(NewDatabase& database) {
  const std::wstring target = WideOfUtf8(database.target);
  const std::wstring directory = target.substr(0, target.find_last_of(L"\\/") + 1);
  const std::wstring base = target.substr(directory.size());
  std::wstring temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_FILE_EXISTS;
  std::uint32_t tag = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt, tag += 7919) {
    wchar_t suffix[8] = {};
    std::swprintf(suffix, 8, L"%06X", static_cast<unsigned>(tag & 0xFFFFFFu));
    temporary = directory + L"." + base + L"." + suffix;
    handle = sys.CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  if (error != ERROR_SUCCESS) {
    return ErrorText("cannot write a new file beside", database.name, error);
  }
  database.temporary = Utf8OfWide(temporary);
  database.file.value = reinterpret_cast<std::intptr_t>(handle);
  return {};
}

}  // namespace

void Unlock(RecordInput& input) {
  if (!input.locks) return;
  OVERLAPPED from_start{};
  sys.UnlockFileEx(HandleOf(input.file), 0, MAXDWORD, MAXDWORD, &from_start);
}

std::size_t FileNameStart(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return separator + 1;
  // "D:MSGS.DAT": the name in the current directory of drive D.  A colon
  // further on belongs to the name (a device such as SCRN:).
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? 2 : 0;
}

std::string ActAsOwnerOfDirectoryOf(const std::string& path) {
  // Windows keeps the identity the run has (ActAsDirectoryOwner).
  if (!ActAsDirectoryOwner(DirectoryOf(path)).Acting()) {
    return "cannot take the identity of the owner of the directory of " + ShownName(path);
  }
  return {};
}

std::string OpenTextInput(const std::string& path, TextInput& input) {
  input = TextInput{};
  input.name = path;
  const HANDLE handle = OpenForReading(WideOfUtf8(path));
  if (handle == INVALID_HANDLE_VALUE) return ErrorText("cannot open", path, GetLastError());
  input.file.value = reinterpret_cast<std::intptr_t>(handle);
  input.identity = IdentityOf(handle);
  return {};
}

std::string ReadTextInput(TextInput& input, char* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  DWORD read = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!sys.ReadFile(HandleOf(input.file), buffer, ask, &read, nullptr)) {
    // A pipe whose writer has gone has ended.
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {};
    return ErrorText("cannot read", input.name, error);
  }
  got = read;
  return {};
}

void CloseTextInput(TextInput& input) { host::Close(input.file); }

std::string OpenRecordFile(const std::string& path, RecordInput& input) {
  return OpenRecordsAt(path, path, input);
}

std::string OpenGameMessageFile(RecordInput& input) {
  const std::string wanted = "twsmf.dat";
  input = RecordInput{};
  input.name = wanted;
  // Windows finds the name in any letter case itself; the listing gives the
  // spelling on disk, and where a directory tells cases apart and holds
  // several, the exact one or else the first in byte order.
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = sys.FindFirstFileW(WideOfUtf8(wanted).c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND
               ? "no " + wanted + " in the current directory (in any letter case)"
               : ErrorText("cannot look for", wanted, error);
  }
  std::string found;
  do {
    const std::string name = Utf8OfWide(entry.cFileName);
    if (found != wanted && (found.empty() || name == wanted || name < found)) found = name;
  } while (sys.FindNextFileW(listing, &entry));
  sys.FindClose(listing);
  return OpenRecordsAt(found, found, input);
}

std::string PrepareNewDatabase(const std::string& path, const TextInput& text,
                               NewDatabase& database) {
  database = NewDatabase{};
  database.name = path;
  // A device is never opened nor replaced.
  if (IsDeviceName(path)) return NotRegular(path);
  const std::wstring full = FullPathOf(WideOfUtf8(path));
  if (full.empty()) return ErrorText("cannot write", path, GetLastError());
  database.target = Utf8OfWide(full);
  const DWORD attributes = sys.GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    // A new database: the making of its file tells what stands in the way.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return ErrorText("cannot look at", path, error);
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return NotRegular(path);
  }
  const HANDLE handle = OpenToLookAt(full);
  if (handle == INVALID_HANDLE_VALUE) return ErrorText("cannot look at", path, GetLastError());
  std::string error;
  if (sys.GetFileType(handle) != FILE_TYPE_DISK) {
    error = NotRegular(path);
  } else if (Same(text.identity, IdentityOf(handle))) {
    error = ShownName(text.name) + " and " + ShownName(path) + " are the same file";
  } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link: its target is replaced, and the link stays.
    const std::wstring final_path = FinalPathOf(handle);
    if (final_path.empty()) {
      error = ErrorText("cannot follow", path, GetLastError());
    } else {
      database.target = Utf8OfWide(final_path);
    }
  }
  sys.CloseHandle(handle);
  // A file replaced keeps its attributes (read-only, hidden, system).
  database.kept = attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  return error;
}

std::string WriteNewDatabase(NewDatabase& database, std::string_view bytes) {
  if (!host::IsOpen(database.file)) {
    if (std::string error = MakeNewFile(database); !error.empty()) return error;
  }
  if (const DWORD error = WriteAll(HandleOf(database.file), bytes); error != ERROR_SUCCESS) {
    return ErrorText("cannot write", database.temporary, error) + DiscardNewDatabase(database);
  }
  return {};
}

std::string FinishNewDatabase(NewDatabase& database) {
  if (!host::IsOpen(database.file)) {
    if (std::string error = MakeNewFile(database); !error.empty()) return error;
  }
  const HANDLE handle = HandleOf(database.file);
  DWORD error = sys.FlushFileBuffers(handle) ? ERROR_SUCCESS : GetLastError();
  database.file = host::kNoFile;
  if (!sys.CloseHandle(handle) && error == ERROR_SUCCESS) error = GetLastError();
  const std::wstring temporary = WideOfUtf8(database.temporary);
  const std::wstring target = WideOfUtf8(database.target);
  if (error == ERROR_SUCCESS && database.kept != 0 &&
      !sys.SetFileAttributesW(temporary.c_str(), database.kept)) {
    error = GetLastError();
  }
  // Windows moves nothing over a read-only file: the old one is made
  // writable for the move, and read-only again when the move fails.
  const DWORD old = sys.GetFileAttributesW(target.c_str());
  const bool read_only = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0;
  if (error == ERROR_SUCCESS && read_only &&
      !sys.SetFileAttributesW(target.c_str(), old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    error = GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    return ErrorText("cannot write", database.temporary, error) + DiscardNewDatabase(database);
  }
  if (!sys.MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    if (read_only) sys.SetFileAttributesW(target.c_str(), old);
    return ErrorText("cannot replace", database.name, error) + DiscardNewDatabase(database);
  }
  database.temporary.clear();
  return {};
}

std::string DiscardNewDatabase(NewDatabase& database) {
  if (host::IsOpen(database.file)) sys.CloseHandle(HandleOf(database.file));
  database.file = host::kNoFile;
  if (database.temporary.empty()) return {};
  const std::wstring temporary = WideOfUtf8(database.temporary);
  const std::string shown = database.temporary;
  database.temporary.clear();
  sys.SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (sys.DeleteFileW(temporary.c_str())) return {};
  const DWORD error = GetLastError();
  const std::string words = SystemText(error);
  return "; " + ShownName(shown) + " is left behind: " +
         (words.empty() ? "error " + std::to_string(error) : words);
}

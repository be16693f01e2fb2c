// oskiver-db's files on Windows.  Paths come in UTF-8 and go to Windows as
// UTF-16; a backslash and a slash both separate directories.

#include <windows.h>
// Windows names a call of its own ReplaceFile; this file defines the
// program's.
#undef ReplaceFile

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>

#include "db/db_files.h"
#include "db/shown_name.h"
#include "files/data_file.h"
#include "platform/host_file.h"
#include "platform/wide_text-win32.h"

namespace {

std::string ErrorText(std::string_view what, const std::string& path, DWORD error) {
  const std::string words = SystemText(error);
  return std::string(what) + " " + ShownName(path) + ": " +
         (words.empty() ? "error " + std::to_string(error) : words);
}

/// The message for a host call on `name` that met a fault.
std::string FaultText(std::string_view what, const std::string& name) {
  return std::string(what) + " " + ShownName(name) + ": " + host::LastFaultText();
}

/// Reads what the handle gives until its end; a pipe whose writer has gone
/// has ended too.
DWORD ReadToEnd(HANDLE handle, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = GetLastError();
      return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? ERROR_SUCCESS : error;
    }
    if (got == 0) return ERROR_SUCCESS;
    bytes.append(buffer, got);
  }
}

/// Opens `path` for reading, shared with everyone who has it open.
HANDLE OpenForReading(const std::string& path) {
  return CreateFileW(WideOfUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// Reads the file at `path`, shown as `shown`, as a file of records.
FileBytes ReadRecordsAt(const std::string& path, const std::string& shown) {
  FileBytes file;
  file.name = shown;
  const HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Windows refuses to open a directory as a file.
    const DWORD attributes = GetFileAttributesW(WideOfUtf8(path).c_str());
    file.error = error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                     ? ShownName(shown) + " is not a regular file"
                     : ErrorText("cannot open", shown, error);
    return file;
  }
  host::File open{reinterpret_cast<std::intptr_t>(handle)};
  if (const host::Fault kind = host::CheckRegularFile(open); kind != host::Fault::None) {
    file.error = kind == host::Fault::NotRegular ? ShownName(shown) + " is not a regular file"
                                                 : FaultText("cannot read", shown);
  } else if (const host::Fault lock = host::LockWholeFile(open, false, kLockWaitMs);
             lock == host::Fault::Sharing) {
    file.error = ShownName(shown) + " stays locked by another program (a run of oskiver?)";
  } else if (lock != host::Fault::None && lock != host::Fault::NoLocks) {
    // A file system without locks is read without one.
    file.error = FaultText("cannot lock", shown);
  } else {
    std::int64_t size = 0;
    host::Fault step = host::SizeOf(open, size);
    if (step == host::Fault::None) {
      file.bytes.resize(static_cast<std::size_t>(size));
      std::size_t got = 0;
      step = host::ReadAt(open, reinterpret_cast<std::uint8_t*>(file.bytes.data()),
                          file.bytes.size(), 0, got);
      file.bytes.resize(got);
    }
    if (step != host::Fault::None) file.error = FaultText("cannot read", shown);
  }
  host::Close(open);
  return file;
}

/// Writes all of `bytes` to the handle.
DWORD WriteAll(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data(), ask, &put, nullptr)) return GetLastError();
    // A write that stores nothing found no room for any byte.
    if (put == 0) return ERROR_DISK_FULL;
    bytes.remove_prefix(put);
  }
  return ERROR_SUCCESS;
}


}  // namespace

std::size_t FileNameStart(std::string_view path) {
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) return separator + 1;
  // "D:MSGS.DAT": the name in the current directory of drive D.  A colon
  // further on belongs to the name (a device such as SCRN:).
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? 2 : 0;
}

FileBytes ReadTextFile(const std::string& path) {
  FileBytes file;
  file.name = path;
  const HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) {
    file.error = ErrorText("cannot open", path, GetLastError());
    return file;
  }
  if (const DWORD error = ReadToEnd(handle, file.bytes); error != ERROR_SUCCESS) {
    file.error = ErrorText("cannot read", path, error);
  }
  CloseHandle(handle);
  return file;
}

FileBytes ReadRecordFile(const std::string& path) { return ReadRecordsAt(path, path); }

FileBytes ReadGameMessageFile() {
  const std::string wanted = "twsmf.dat";
  // Windows finds the name in any letter case itself; the listing gives the
  // spelling on disk, and where a directory tells cases apart and holds
  // several, the exact one or else the first in byte order.
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = FindFirstFileW(WideOfUtf8(wanted).c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) {
    FileBytes file;
    file.name = wanted;
    const DWORD error = GetLastError();
    file.error = error == ERROR_FILE_NOT_FOUND
                     ? "no " + wanted + " in the current directory (in any letter case)"
                     : ErrorText("cannot look for", wanted, error);
    return file;
  }
  std::string found;
  do {
    const std::string name = Utf8OfWide(entry.cFileName);
    if (found != wanted && (found.empty() || name == wanted || name < found)) found = name;
  } while (FindNextFileW(listing, &entry));
  FindClose(listing);
  return ReadRecordsAt(found, found);
}

std::string ReplaceFile(const std::string& path, std::string_view bytes) {
  const std::wstring target = FullPathOf(WideOfUtf8(path));
  if (target.empty()) return ErrorText("cannot write", path, GetLastError());
  const std::wstring directory = target.substr(0, target.find_last_of(L"\\/") + 1);

  // A new file of a name of its own in the same directory, so that the move
  // over the old one stays on one disk; its name starts with a dot, which no
  // lookup of the database's own name can match.
  const std::wstring base = target.substr(directory.size());
  std::wstring temporary;
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_FILE_EXISTS;
  std::uint32_t tag = GetTickCount() ^ (GetCurrentProcessId() << 16);
  for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt, tag += 7919) {
    wchar_t suffix[8] = {};
    std::swprintf(suffix, 8, L"%06X", static_cast<unsigned>(tag & 0xFFFFFFu));
    temporary = directory + L"." + base + L"." + suffix;
    handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  }
  if (error != ERROR_SUCCESS) return ErrorText("cannot write a new file beside", path, error);
  const std::string shown_temporary = Utf8OfWide(temporary);
  error = WriteAll(handle, bytes);
  if (error == ERROR_SUCCESS && !FlushFileBuffers(handle)) error = GetLastError();
  if (!CloseHandle(handle) && error == ERROR_SUCCESS) error = GetLastError();
  // A file replaced keeps its attributes (read-only, hidden, system).
  const DWORD old = GetFileAttributesW(target.c_str());
  const bool read_only = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0;
  if (error == ERROR_SUCCESS && old != INVALID_FILE_ATTRIBUTES) {
    const DWORD kept = old & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (kept != 0 && !SetFileAttributesW(temporary.c_str(), kept)) error = GetLastError();
  }
  // Windows moves nothing over a read-only file: the old one is made
  // writable for the move, and read-only again when the move fails.
  if (error == ERROR_SUCCESS && read_only &&
      !SetFileAttributesW(target.c_str(), old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    error = GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temporary.c_str());
    return ErrorText("cannot write", shown_temporary, error);
  }
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    if (read_only) SetFileAttributesW(target.c_str(), old);
    SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temporary.c_str());
    return ErrorText("cannot replace", path, error);
  }
  return {};
}

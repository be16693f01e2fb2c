// The entries of a directory on Windows.  Paths come in UTF-8; the names of
// a listing go to the host's file calls in code page 437, as the file slot
// spells them.

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "common/cp437.h"
#include "common/shown_name.h"
#include "platform/directory_listing.h"
#include "platform/entry_path-win32.h"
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

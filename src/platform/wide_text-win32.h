#pragma once
// Windows only: the conversions between UTF-8 and Windows' wide (UTF-16)
// texts through the system's own converter, the full form of a path,
// Windows' own words for an error and the writing of a wide text to a
// console, for the host files that hand paths and words to Windows and take
// them back.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/system_calls-win32.h"

/// UTF-8 bytes as a wide text for Windows.
inline std::wstring WideOfUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

/// A wide text from Windows as UTF-8 bytes.
inline std::string Utf8OfWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  }
  return text;
}

/// The full path Windows makes of `path`: "." and ".." resolved, a drive's
/// current directory filled in.  Empty when Windows refuses the path.
inline std::wstring FullPathOf(const std::wstring& path) {
  DWORD size = host::sys.GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  for (;;) {
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    const DWORD length = host::sys.GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length < size) {
      full.resize(length);
      return full;
    }
    size = length;  // the current directory changed in between
  }
}

/// Windows' own words for an error code, without the full stop and line end
/// it ends its sentences with; empty when Windows has none for it.
inline std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 && text ? std::wstring(text, length) : std::wstring();
  if (text) LocalFree(text);
  while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' ||
                            words.back() == L' ' || words.back() == L'.')) {
    words.pop_back();
  }
  return Utf8OfWide(words);
}

/// Writes a wide text to a console whole, in pieces a console takes; false
/// when the console refuses a piece.
inline bool WriteConsoleText(HANDLE console, std::u16string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 16384));
    if (!host::sys.WriteConsoleW(console, reinterpret_cast<const wchar_t*>(text.data()), size,
                                 &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

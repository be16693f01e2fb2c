// oskiver-db's words in and out on Windows: the command line as Windows
// keeps it (UTF-16), and its texts shown on the console as characters, not
// as bytes of whatever code page the console has.

#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "db/db_streams.h"
#include "platform/wide_text-win32.h"

namespace {

}  // namespace

std::vector<std::string> CommandArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8OfWide(words[i]));
  LocalFree(words);
  return arguments;
}

bool WriteText(std::FILE* stream, std::string_view text) {
  const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide = WideOfUtf8(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
      DWORD put = 0;
      if (!WriteConsoleW(handle, rest.data(), ask, &put, nullptr) || put == 0) return false;
      rest.remove_prefix(put);
    }
    return true;
  }
  // Redirected: the bytes as they are, with no CR put before a line feed.
  while (!text.empty()) {
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD put = 0;
    if (!WriteFile(handle, text.data(), ask, &put, nullptr)) return false;
    text.remove_prefix(put);
  }
  return true;
}

// oskiver-db's words in and out on Windows: the command line as Windows
// keeps it (UTF-16), and its texts shown on the console as characters, not
// as bytes of whatever code page the console has.

#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "platform/text_streams.h"
#include "platform/system_calls-win32.h"
#include "platform/wide_text-win32.h"
#include "platform/wide_text.h"

using host::sys;

const std::string_view kHostLineEnd = "\r\n";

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
  const HANDLE handle =
      sys.GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (sys.GetConsoleMode(handle, &mode)) return WriteConsoleText(handle, Utf16FromUtf8(text));
  // Redirected: the bytes as they are, with no CR put before a line feed.
  while (!text.empty()) {
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD put = 0;
    if (!sys.WriteFile(handle, text.data(), ask, &put, nullptr)) return false;
    text.remove_prefix(put);
  }
  return true;
}

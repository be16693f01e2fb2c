#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/cp437.h"
#include "platform/output.h"
#include "platform/system_calls-win32.h"
#include "platform/wide_text-win32.h"
#include "platform/wide_text.h"

namespace {

/// The handle of the standard output (1) or error (2); none for any other.
HANDLE StandardHandle(int fd) {
  if (fd == 1) return host::sys.GetStdHandle(STD_OUTPUT_HANDLE);
  if (fd == 2) return host::sys.GetStdHandle(STD_ERROR_HANDLE);
  return INVALID_HANDLE_VALUE;
}

/// Code page 437 bytes as the console shows them: ASCII, its controls
/// included, as itself; every other code as its glyph, whatever the
/// console's code page.
std::u16string ConsoleText(std::string_view bytes) {
  std::u16string text;
  for (char ch : bytes) {
    const auto code = static_cast<std::uint8_t>(ch);
    if (code < 0x80) text.push_back(code);
    else text += Utf16FromUtf8(Cp437Glyph(code));
  }
  return text;
}

/// The Windows error of the last write that failed, for WriteFailureText.
DWORD g_write_error = ERROR_SUCCESS;

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  const HANDLE handle = StandardHandle(fd);
  if (bytes.empty()) return true;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
    g_write_error = ERROR_INVALID_HANDLE;
    return false;
  }
  DWORD mode = 0;
  if (host::sys.GetConsoleMode(handle, &mode)) {
    if (WriteConsoleText(handle, ConsoleText(bytes))) return true;
    g_write_error = GetLastError();
    return false;
  }
  // A file, a pipe, the null device: the bytes themselves, no CR added.
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
    if (!host::sys.WriteFile(handle, bytes.data(), size, &written, nullptr)) {
      g_write_error = GetLastError();
      return false;
    }
    if (written == 0) {
      // A file that takes no more bytes is a full one.
      g_write_error = ERROR_DISK_FULL;
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

std::string WriteFailureText() {
  // A text written through WriteText fails outside WriteAll: its error is
  // then Windows' last.
  const DWORD error = g_write_error != ERROR_SUCCESS ? g_write_error : GetLastError();
  const std::string words = SystemText(error);
  return words.empty() ? "Windows error " + std::to_string(error) : words;
}

void WriteStandardOutput(std::string_view bytes) { WriteAll(1, bytes); }

#include <windows.h>

#include <cwchar>

#include "platform/environment.h"
#include "platform/wide_text.h"

std::optional<std::string> No87Entry() {
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return std::nullopt;
  std::optional<std::string> found;
  // The block holds the entries one after another, each ended by a NUL, and
  // one more NUL after the last.
  for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
    if (std::wcsncmp(entry, L"NO87=", 5) == 0) {
      const wchar_t* text = entry + 5;
      found = Cp437FromUtf16(std::u16string(text, text + std::wcslen(text)));
      break;
    }
  }
  FreeEnvironmentStringsW(block);
  return found;
}

bool NoColourAsked() {
  // Set and not empty: the call gives the length of a value that fits, or
  // the size a longer one needs, and 0 for a missing or empty one.
  wchar_t value[2] = {};
  return GetEnvironmentVariableW(L"NO_COLOR", value, 2) > 0;
}

bool DumbTerminalNamed() {
  wchar_t value[6] = {};
  return GetEnvironmentVariableW(L"TERM", value, 6) == 4 && std::wcscmp(value, L"dumb") == 0;
}

#include <windows.h>

#include <cwchar>

#include "platform/command_tail.h"
#include "platform/system_calls-win32.h"
#include "platform/wide_text.h"

std::string CommandTail(int, char**) {
  // Windows hands the program its command line as one text, as DOS did; the
  // C runtime's split of it into arguments is not used.
  const wchar_t* line = host::sys.GetCommandLineW();
  if (!line) return {};
  const std::u16string wide(line, line + std::wcslen(line));
  return Cp437FromUtf16(TailAfterProgramName(wide));
}

std::optional<std::string> SoleArgument(int, char**) {
  const wchar_t* line = host::sys.GetCommandLineW();
  if (!line) return std::nullopt;
  const std::u16string wide(line, line + std::wcslen(line));
  const std::optional<std::u16string_view> word = SoleWordOfTail(TailAfterProgramName(wide));
  if (!word) return std::nullopt;
  return Cp437FromUtf16(*word);
}

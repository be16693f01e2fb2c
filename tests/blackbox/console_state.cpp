// A Windows program for the tests: runs a program in this program's console
// and notes the console's state from before and after it, so that a test can
// tell whether the program gave the console back as it found it.
//
//   console_state.exe REPORT PROGRAM [ARGUMENTS...]
//
// The rest of this program's command line after REPORT, exactly as it stands,
// is the command line PROGRAM is started with.  REPORT (a name without
// blanks) gets two lines, "before" and "after", each with the console's text
// attribute, its input mode and its cursor mark; the exit code is PROGRAM's,
// or 125 when this program fails.
// Ctrl+C is PROGRAM's to answer: this program outlives it to note the state.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

/// What a program may change of its console and must give back.
struct ConsoleState {
  WORD attribute = 0;
  DWORD input_mode = 0;
  CONSOLE_CURSOR_INFO cursor{};
};

ConsoleState Read() {
  ConsoleState state;
  const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(screen, &info)) state.attribute = info.wAttributes;
  GetConsoleCursorInfo(screen, &state.cursor);
  CloseHandle(screen);
  GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &state.input_mode);
  return state;
}

void Note(std::FILE* report, const char* when, const ConsoleState& state) {
  std::fprintf(report, "%s attribute=0x%04x input_mode=0x%04lx cursor_size=%lu cursor_visible=%d\n",
               when, static_cast<unsigned>(state.attribute), state.input_mode,
               state.cursor.dwSize, state.cursor.bVisible ? 1 : 0);
}

/// The command line after its first word: quoted, or up to a blank.
const wchar_t* AfterWord(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line && *line != L'"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

BOOL WINAPI LetTheProgramAnswer(DWORD) { return TRUE; }

}  // namespace

int wmain() {
  const wchar_t* report_name = AfterWord(GetCommandLineW());
  const wchar_t* rest = AfterWord(report_name);
  std::wstring report(report_name, rest);
  while (!report.empty() && (report.back() == L' ' || report.back() == L'\t')) report.pop_back();
  if (report.empty() || !*rest) {
    std::fputs("usage: console_state REPORT PROGRAM [ARGUMENTS...]\n", stderr);
    return 125;
  }
  std::wstring command_line(rest);

  const ConsoleState before = Read();
  SetConsoleCtrlHandler(LetTheProgramAnswer, TRUE);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "console_state: cannot start %ls: error %lu\n", rest, GetLastError());
    return 125;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  const ConsoleState after = Read();

  std::FILE* file = _wfopen(report.c_str(), L"w");
  if (!file) {
    std::fprintf(stderr, "console_state: cannot write %ls\n", report.c_str());
    return 125;
  }
  Note(file, "before", before);
  Note(file, "after", after);
  std::fclose(file);
  ExitProcess(code);
}

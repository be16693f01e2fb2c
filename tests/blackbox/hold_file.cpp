// A Windows program for the tests: holds a file the way another program on
// the board might (a game, a DOS emulator, another node) until its standard
// input ends, so that a test can run oskiver against the held file.
//
//   hold_file.exe PATH deny-write     open for reading and writing, others may only read
//   hold_file.exe PATH lock           shared open, exclusive LockFileEx over the whole file
//   hold_file.exe PATH lock-shared    shared open, shared LockFileEx over the whole file
//
// It writes "held" and a line end once it holds the file, or "failed N" with
// Windows' error code, and exits 0 when it let go of the file again.

#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: hold_file PATH deny-write|lock|lock-shared\n", stderr);
    return 2;
  }
  const bool deny_write = std::wcscmp(argv[2], L"deny-write") == 0;
  const bool lock = std::wcscmp(argv[2], L"lock") == 0;
  const bool lock_shared = std::wcscmp(argv[2], L"lock-shared") == 0;
  if (!deny_write && !lock && !lock_shared) return 2;

  const DWORD share = deny_write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("failed %lu\n", GetLastError());
    return 1;
  }
  if (lock || lock_shared) {
    OVERLAPPED from_start{};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (lock ? LOCKFILE_EXCLUSIVE_LOCK : 0u);
    if (!LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &from_start)) {
      std::printf("failed %lu\n", GetLastError());
      return 1;
    }
  }
  std::printf("held\n");
  std::fflush(stdout);

  // Held until the test closes the standard input.
  char received = 0;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &received, 1, &got, nullptr) && got > 0) {
  }
  CloseHandle(file);
  return 0;
}

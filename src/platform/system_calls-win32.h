#pragma once
// Windows only: the calls of the host files into Windows, reached through one
// table.
#include <windows.h>

#include <aclapi.h>

namespace host {

/// The Windows calls that the host files make and that can fail, one entry
/// each, named after the call and of its own type.  Every such call of the
/// host files goes through `sys`, which holds the real calls; only a test
/// replaces entries, to count the calls or make one fail, and puts the real
/// ones it kept back afterwards.  The clock's GetLocalTime and the pauses'
/// Sleep cannot fail but are here too, so that a test can hold the clock and
/// pass the waits.  The calls that only convert or word texts
/// (MultiByteToWideChar, FormatMessageW) and those that cannot fail as they
/// are made here (GetLastError, SetErrorMode, ExitProcess, GetCurrentProcessId,
/// GetTickCount, CompareStringOrdinal) are made directly.
struct SystemCalls {
  // Files and directories.
  HANDLE(WINAPI* CreateFileW)(LPCWSTR path, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE model);
  BOOL(WINAPI* CloseHandle)(HANDLE handle);
  BOOL(WINAPI* ReadFile)(HANDLE handle, LPVOID buffer, DWORD size, LPDWORD read,
                         LPOVERLAPPED position);
  BOOL(WINAPI* WriteFile)(HANDLE handle, LPCVOID buffer, DWORD size, LPDWORD written,
                          LPOVERLAPPED position);
  BOOL(WINAPI* SetFileInformationByHandle)(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind,
                                           LPVOID information, DWORD size);
  BOOL(WINAPI* GetFileSizeEx)(HANDLE handle, PLARGE_INTEGER size);
  DWORD(WINAPI* GetFileType)(HANDLE handle);
  BOOL(WINAPI* GetFileInformationByHandle)(HANDLE handle,
                                           LPBY_HANDLE_FILE_INFORMATION information);
  BOOL(WINAPI* GetVolumeInformationByHandleW)(HANDLE handle, LPWSTR name, DWORD name_size,
                                              LPDWORD serial, LPDWORD longest_name,
                                              LPDWORD flags, LPWSTR file_system,
                                              DWORD file_system_size);
  BOOL(WINAPI* LockFileEx)(HANDLE handle, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                           LPOVERLAPPED from);
  BOOL(WINAPI* UnlockFileEx)(HANDLE handle, DWORD reserved, DWORD low, DWORD high,
                             LPOVERLAPPED from);
  DWORD(WINAPI* GetFileAttributesW)(LPCWSTR path);
  HANDLE(WINAPI* FindFirstFileW)(LPCWSTR pattern, LPWIN32_FIND_DATAW entry);
  BOOL(WINAPI* FindNextFileW)(HANDLE listing, LPWIN32_FIND_DATAW entry);
  BOOL(WINAPI* FindClose)(HANDLE listing);
  DWORD(WINAPI* GetCurrentDirectoryW)(DWORD size, LPWSTR path);
  DWORD(WINAPI* GetFullPathNameW)(LPCWSTR path, DWORD size, LPWSTR full, LPWSTR* name);
  UINT(WINAPI* GetDriveTypeW)(LPCWSTR root);
  BOOL(WINAPI* GetDiskFreeSpaceExW)(LPCWSTR path, PULARGE_INTEGER to_caller,
                                    PULARGE_INTEGER total, PULARGE_INTEGER free);
  BOOL(WINAPI* GetDiskFreeSpaceW)(LPCWSTR root, LPDWORD sectors_per_cluster,
                                  LPDWORD bytes_per_sector, LPDWORD free_clusters,
                                  LPDWORD clusters);
  BOOL(WINAPI* GetFileInformationByHandleEx)(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind,
                                             LPVOID information, DWORD size);
  // Files by name, and the new files of oskiver-db.
  BOOL(WINAPI* SetFileAttributesW)(LPCWSTR path, DWORD attributes);
  BOOL(WINAPI* FlushFileBuffers)(HANDLE handle);
  BOOL(WINAPI* MoveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
  BOOL(WINAPI* DeleteFileW)(LPCWSTR path);
  DWORD(WINAPI* GetFinalPathNameByHandleW)(HANDLE handle, LPWSTR path, DWORD size, DWORD flags);
  BOOL(WINAPI* SetCurrentDirectoryW)(LPCWSTR path);
  // The walks judged by their directories: a directory's access list, a
  // link's target.
  DWORD(WINAPI* GetNamedSecurityInfoW)(LPCWSTR path, SE_OBJECT_TYPE kind,
                                       SECURITY_INFORMATION wanted, PSID* owner, PSID* group,
                                       PACL* dacl, PACL* sacl,
                                       PSECURITY_DESCRIPTOR* descriptor);
  BOOL(WINAPI* DeviceIoControl)(HANDLE handle, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                                DWORD out_size, LPDWORD returned, LPOVERLAPPED position);
  // The standard streams and the console.
  LPWSTR(WINAPI* GetCommandLineW)();
  HANDLE(WINAPI* GetStdHandle)(DWORD which);
  BOOL(WINAPI* SetStdHandle)(DWORD which, HANDLE handle);
  BOOL(WINAPI* GetConsoleMode)(HANDLE console, LPDWORD mode);
  BOOL(WINAPI* SetConsoleMode)(HANDLE console, DWORD mode);
  BOOL(WINAPI* WriteConsoleW)(HANDLE console, const VOID* text, DWORD size, LPDWORD written,
                              LPVOID reserved);
  BOOL(WINAPI* GetConsoleScreenBufferInfo)(HANDLE console,
                                           PCONSOLE_SCREEN_BUFFER_INFO information);
  BOOL(WINAPI* GetConsoleCursorInfo)(HANDLE console, PCONSOLE_CURSOR_INFO information);
  BOOL(WINAPI* SetConsoleCursorInfo)(HANDLE console, const CONSOLE_CURSOR_INFO* information);
  BOOL(WINAPI* SetConsoleCursorPosition)(HANDLE console, COORD place);
  BOOL(WINAPI* FillConsoleOutputCharacterW)(HANDLE console, WCHAR character, DWORD count,
                                            COORD from, LPDWORD done);
  BOOL(WINAPI* FillConsoleOutputAttribute)(HANDLE console, WORD attribute, DWORD count,
                                           COORD from, LPDWORD done);
  BOOL(WINAPI* SetConsoleTextAttribute)(HANDLE console, WORD attribute);
  BOOL(WINAPI* SetConsoleCtrlHandler)(PHANDLER_ROUTINE handler, BOOL add);
  BOOL(WINAPI* FlushConsoleInputBuffer)(HANDLE console);
  DWORD(WINAPI* WaitForSingleObject)(HANDLE handle, DWORD wait_ms);
  BOOL(WINAPI* ReadConsoleInputW)(HANDLE console, PINPUT_RECORD records, DWORD size,
                                  LPDWORD read);
  // Time.
  VOID(WINAPI* Sleep)(DWORD pause_ms);
  VOID(WINAPI* GetLocalTime)(LPSYSTEMTIME now);
};

/// The table every host file calls through, the one table of the program:
/// it holds Windows' own calls, but while a test has its own in place.
extern SystemCalls sys;

}  // namespace host

#include "platform/system_calls-win32.h"

namespace host {

// Windows' own calls, fixed when the program is built, in the one table: a
// test keeps its own copy of them while its table is in place.
SystemCalls sys = {
    .CreateFileW = &::CreateFileW,
    .CloseHandle = &::CloseHandle,
    .ReadFile = &::ReadFile,
    .WriteFile = &::WriteFile,
    .SetFileInformationByHandle = &::SetFileInformationByHandle,
    .GetFileSizeEx = &::GetFileSizeEx,
    .GetFileType = &::GetFileType,
    .GetFileInformationByHandle = &::GetFileInformationByHandle,
    .GetVolumeInformationByHandleW = &::GetVolumeInformationByHandleW,
    .LockFileEx = &::LockFileEx,
    .UnlockFileEx = &::UnlockFileEx,
    .GetFileAttributesW = &::GetFileAttributesW,
    .FindFirstFileW = &::FindFirstFileW,
    .FindNextFileW = &::FindNextFileW,
    .FindClose = &::FindClose,
    .GetCurrentDirectoryW = &::GetCurrentDirectoryW,
    .GetFullPathNameW = &::GetFullPathNameW,
    .GetDriveTypeW = &::GetDriveTypeW,
    .SetFileAttributesW = &::SetFileAttributesW,
    .FlushFileBuffers = &::FlushFileBuffers,
    .MoveFileExW = &::MoveFileExW,
    .DeleteFileW = &::DeleteFileW,
    .GetFinalPathNameByHandleW = &::GetFinalPathNameByHandleW,
    .SetCurrentDirectoryW = &::SetCurrentDirectoryW,
    .GetNamedSecurityInfoW = &::GetNamedSecurityInfoW,
    .DeviceIoControl = &::DeviceIoControl,
    .GetStdHandle = &::GetStdHandle,
    .SetStdHandle = &::SetStdHandle,
    .GetConsoleMode = &::GetConsoleMode,
    .SetConsoleMode = &::SetConsoleMode,
    .WriteConsoleW = &::WriteConsoleW,
    .GetConsoleScreenBufferInfo = &::GetConsoleScreenBufferInfo,
    .GetConsoleCursorInfo = &::GetConsoleCursorInfo,
    .SetConsoleCursorInfo = &::SetConsoleCursorInfo,
    .SetConsoleCursorPosition = &::SetConsoleCursorPosition,
    .FillConsoleOutputCharacterW = &::FillConsoleOutputCharacterW,
    .FillConsoleOutputAttribute = &::FillConsoleOutputAttribute,
    .SetConsoleTextAttribute = &::SetConsoleTextAttribute,
    .SetConsoleCtrlHandler = &::SetConsoleCtrlHandler,
    .FlushConsoleInputBuffer = &::FlushConsoleInputBuffer,
    .WaitForSingleObject = &::WaitForSingleObject,
    .ReadConsoleInputW = &::ReadConsoleInputW,
    .Sleep = &::Sleep,
    .GetLocalTime = &::GetLocalTime,
};

}  // namespace host

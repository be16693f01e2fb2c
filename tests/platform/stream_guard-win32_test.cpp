// The host layer's opens on Windows where a standard stream's slot names a
// handle that was closed, whose value the next file opened is given: the
// scripted table makes the slot name the file's handle, and the open must
// leave the stream closed, the file's bytes out of its reach.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/host_file.h"
#include "platform/output.h"
#include "tests/platform/scripted_calls-win32.h"

namespace {

using host::Fault;

TEST(StreamGuardWin32, AStandardSlotNamingTheNewFilesHandleIsEmptied) {
  wchar_t temporary[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temporary);
  const std::wstring directory_path =
      std::wstring(temporary) + L"oskiver-streams-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(directory_path.c_str(), nullptr);
  const std::wstring file_path = directory_path + L"\\MSGS.DAT";
  const HANDLE made = CreateFileW(file_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  WriteFile(made, "message", 7, &put, nullptr);
  CloseHandle(made);
  const std::string narrow(directory_path.begin(), directory_path.end());

  for (const DWORD slot : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    SCOPED_TRACE(slot);
    scripted::ScriptedCalls table;
    const int stream = slot == STD_INPUT_HANDLE ? 0 : slot == STD_OUTPUT_HANDLE ? 1 : 2;
    table.script.lands_on["MSGS.DAT GENERIC_READ GENERIC_WRITE"] = stream;
    host::Directory start;
    std::string rest;
    ASSERT_EQ(host::OpenPathStart(narrow, start, rest), Fault::None);
    host::Directory directory;
    ASSERT_EQ(host::OpenDirectory(start, rest, directory), Fault::None);
    host::File file;
    ASSERT_EQ(host::OpenFile(directory, "MSGS.DAT", host::Mode::ReadWrite, file), Fault::None);
    EXPECT_TRUE(table.script.lands_on.empty()) << "no open was given the slot's handle";
    // The stream is closed for good, the file is the file's.
    EXPECT_EQ(host::sys.GetStdHandle(slot), nullptr);
    if (stream != 0) {
      EXPECT_FALSE(WriteAll(stream, "a warning\n"));
    }
    std::uint8_t bytes[16] = {};
    std::size_t got = 0;
    EXPECT_EQ(host::ReadAt(file, bytes, sizeof bytes, 0, got), Fault::None);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), got), "message");
    EXPECT_EQ(host::Close(file), Fault::None);
    host::Close(directory);
    host::Close(start);
  }
  DeleteFileW(file_path.c_str());
  RemoveDirectoryW(directory_path.c_str());
}

}  // namespace

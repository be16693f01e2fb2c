#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/host_file.h"

namespace {

using host::Fault;

/// A directory of its own under Windows' temporary directory, removed with
/// what it holds at the end.
struct ScratchDirectory {
  std::wstring path;
  ScratchDirectory() {
    wchar_t temporary[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temporary);
    path = std::wstring(temporary) + L"oskiver-host-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path.c_str(), nullptr);
  }
  ~ScratchDirectory() {
    WIN32_FIND_DATAW entry{};
    const HANDLE listing = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW((path + L"\\" + entry.cFileName).c_str());
      } while (FindNextFileW(listing, &entry));
      FindClose(listing);
    }
    RemoveDirectoryW(path.c_str());
  }
  /// The directory as the host layer walks it, reached from its drive's root.
  host::Directory Open() const {
    host::Directory directory;
    EXPECT_EQ(host::OpenStartDirectory(static_cast<char>(path[0]), true, directory), Fault::None);
    std::size_t start = 3;  // after "X:\"
    while (start < path.size()) {
      std::size_t end = path.find(L'\\', start);
      if (end == std::wstring::npos) end = path.size();
      std::string part;
      for (std::size_t i = start; i < end; ++i) part += static_cast<char>(path[i]);
      host::Directory next;
      EXPECT_EQ(host::OpenDirectory(directory, part, next), Fault::None) << part;
      directory = next;
      start = end + 1;
    }
    return directory;
  }
};

/// A drive letter that names no drive, or 0 when every one does.
char MissingDrive() {
  const DWORD drives = GetLogicalDrives();
  for (int letter = 'K'; letter <= 'Y'; ++letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) return static_cast<char>(letter);
  }
  return 0;
}

TEST(HostFileWin32, ADriveThatDoesNotExistIsNoDevice) {
  const char drive = MissingDrive();
  ASSERT_NE(drive, 0) << "every drive letter is taken";
  host::Directory directory;
  EXPECT_EQ(host::OpenStartDirectory(drive, true, directory), Fault::NoDevice);
  EXPECT_EQ(host::OpenStartDirectory(drive, false, directory), Fault::NoDevice);
  EXPECT_FALSE(host::LastFaultText().empty());
}

TEST(HostFileWin32, WritesReadsCutsAndMeasuresAFile) {
  ScratchDirectory scratch;
  const host::Directory directory = scratch.Open();
  host::File file;
  ASSERT_EQ(host::OpenFile(directory, "NEW.DAT", host::Mode::Create, file), Fault::None);
  ASSERT_TRUE(host::IsOpen(file));
  EXPECT_EQ(host::CheckRegularFile(file), Fault::None);
  EXPECT_EQ(host::LockWholeFile(file, true, 0), Fault::None);
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  std::size_t put = 0;
  EXPECT_EQ(host::WriteAt(file, bytes, sizeof bytes, 10, put), Fault::None);
  EXPECT_EQ(put, sizeof bytes);
  std::int64_t size = 0;
  EXPECT_EQ(host::SizeOf(file, size), Fault::None);
  EXPECT_EQ(size, 16);
  std::uint8_t back[20] = {};
  std::size_t got = 0;
  EXPECT_EQ(host::ReadAt(file, back, sizeof back, 8, got), Fault::None);
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(back[2], 1);
  EXPECT_EQ(back[7], 6);
  EXPECT_EQ(host::Truncate(file, 12), Fault::None);
  EXPECT_EQ(host::SizeOf(file, size), Fault::None);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(host::Close(file), Fault::None);
  EXPECT_FALSE(host::IsOpen(file));
  EXPECT_EQ(host::Close(file), Fault::None);  // closing no file does nothing

  host::File again;
  EXPECT_EQ(host::OpenFile(directory, "NEW.DAT", host::Mode::Create, again), Fault::Exists);
  EXPECT_EQ(host::OpenFile(directory, "GONE.DAT", host::Mode::ReadOnly, again), Fault::NotFound);
  host::Directory below;
  EXPECT_EQ(host::OpenDirectory(directory, "GONE", below), Fault::NotFound);
  EXPECT_EQ(host::OpenDirectory(directory, "NEW.DAT", below), Fault::PathNotFound);
}

TEST(HostFileWin32, FindsTheEntryAsTheFileSystemDoes) {
  ScratchDirectory scratch;
  const host::Directory directory = scratch.Open();
  host::File file;
  ASSERT_EQ(host::OpenFile(directory, "twsmf.dat", host::Mode::Create, file), Fault::None);
  host::Close(file);
  std::optional<std::string> found;
  EXPECT_EQ(host::FindEntry(directory, "twsmf.dat", found), Fault::None);
  EXPECT_EQ(found, std::optional<std::string>("twsmf.dat"));
  // Windows' file systems find a name in any letter case: the name as spelled opens it.
  EXPECT_EQ(host::FindEntry(directory, "TWSMF.DAT", found), Fault::None);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(host::OpenFile(directory, *found, host::Mode::ReadOnly, file), Fault::None);
  host::Close(file);
  EXPECT_EQ(host::FindEntry(directory, "MISSING.DAT", found), Fault::None);
  EXPECT_FALSE(found.has_value());
}

TEST(HostFileWin32, WindowsDeviceNamesAreNoDiskFiles) {
  ScratchDirectory scratch;
  const host::Directory directory = scratch.Open();
  for (const char* name : {"NUL", "nul.txt", "CON", "Aux", "PRN.DAT", "COM1", "com9", "LPT1.X",
                           "LPT0", "CONOUT$", "NUL  .DAT"}) {
    SCOPED_TRACE(name);
    host::File file;
    EXPECT_EQ(host::OpenFile(directory, name, host::Mode::ReadWrite, file), Fault::NotRegular);
    EXPECT_EQ(host::OpenFile(directory, name, host::Mode::Create, file), Fault::NotRegular);
    EXPECT_FALSE(host::IsOpen(file));
  }
  for (const char* name : {"NULL", "CONSOLE", "COM10", "LPT", "AUXI.DAT"}) {
    SCOPED_TRACE(name);
    host::File file;
    EXPECT_EQ(host::OpenFile(directory, name, host::Mode::Create, file), Fault::None);
    host::Close(file);
  }
}

TEST(HostFileWin32, ADirectoryUnderTheNameIsNoDiskFile) {
  ScratchDirectory scratch;
  const host::Directory directory = scratch.Open();
  const std::wstring inner = scratch.path + L"\\twsmf.dat";
  ASSERT_TRUE(CreateDirectoryW(inner.c_str(), nullptr));
  for (const host::Mode mode : {host::Mode::ReadWrite, host::Mode::WriteOnly, host::Mode::ReadOnly}) {
    host::File file;
    EXPECT_EQ(host::OpenFile(directory, "twsmf.dat", mode, file), Fault::NotRegular);
    EXPECT_FALSE(host::IsOpen(file));
  }
  RemoveDirectoryW(inner.c_str());
}

TEST(HostFileWin32, AConflictingLockIsWaitedForThenSharing) {
  ScratchDirectory scratch;
  const host::Directory directory = scratch.Open();
  host::File holder;
  ASSERT_EQ(host::OpenFile(directory, "HELD.DAT", host::Mode::Create, holder), Fault::None);
  ASSERT_EQ(host::LockWholeFile(holder, true, 0), Fault::None);
  host::File other;
  ASSERT_EQ(host::OpenFile(directory, "HELD.DAT", host::Mode::ReadWrite, other), Fault::None);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(host::LockWholeFile(other, false, 300), Fault::Sharing);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
  host::Close(holder);
  EXPECT_EQ(host::LockWholeFile(other, true, 0), Fault::None);
  host::Close(other);
}

}  // namespace

// The host's file services on Windows, on the real file system under the
// temporary directory: the opens and their refusals, the split of a path,
// the walks of several entries, the new hidden file moved over an old one,
// the look at an open file, and the rule of a directory others can write.
// What Wine cannot make (a symbolic link, an access list that names the
// groups of users) the scripted table answers for the entry instead.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_file.h"
#include "tests/platform/scripted_calls-win32.h"

namespace {

using host::Fault;

/// An ASCII path as the host layer takes names (code page 437).
std::string Narrow(const std::wstring& wide) { return std::string(wide.begin(), wide.end()); }

/// Removes a directory and everything in it, read-only or hidden.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring inner = path + L"\\" + name;
      SetFileAttributesW(inner.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(inner);
      } else {
        DeleteFileW(inner.c_str());
      }
    } while (FindNextFileW(listing, &entry));
    FindClose(listing);
  }
  RemoveDirectoryW(path.c_str());
}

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
  ~ScratchDirectory() { RemoveTree(path); }
  /// The directory as the host layer walks it, reached from its path's start.
  host::Directory Open() const { return OpenAt(L""); }
  /// The directory `inner` (empty: this one) as the host layer walks it.
  host::Directory OpenAt(const std::wstring& inner) const {
    host::Directory start;
    std::string rest;
    EXPECT_EQ(host::OpenPathStart(Narrow(path), start, rest), Fault::None);
    if (!inner.empty()) rest += "\\" + Narrow(inner);
    host::Directory directory;
    EXPECT_EQ(host::OpenDirectory(start, rest, directory), Fault::None) << rest;
    return directory;
  }
  /// The full path of an entry.
  std::wstring At(const std::wstring& inner) const { return path + L"\\" + inner; }
  /// Makes the directory `inner`.
  void Directory(const std::wstring& inner) const {
    ASSERT_TRUE(CreateDirectoryW(At(inner).c_str(), nullptr)) << Narrow(inner);
  }
  /// Makes the file `inner` holding `bytes`.
  void File(const std::wstring& inner, const std::string& bytes) const {
    const HANDLE handle = CreateFileW(At(inner).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << Narrow(inner);
    DWORD put = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(handle);
    ASSERT_EQ(put, bytes.size());
  }
  /// Gives everyone the right to make and remove the entries of the
  /// directory `inner` (Wine keeps it as the Linux mode 0777).
  void LetEveryoneWrite(const std::wstring& inner) const {
    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof everyone;
    ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
    EXPLICIT_ACCESSW grant{};
    grant.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE |
                                 FILE_DELETE_CHILD;
    grant.grfAccessMode = SET_ACCESS;
    grant.grfInheritance = NO_INHERITANCE;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    grant.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
    PACL list = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &grant, nullptr, &list), static_cast<DWORD>(ERROR_SUCCESS));
    std::wstring target = At(inner);
    const DWORD set = SetNamedSecurityInfoW(target.data(), SE_FILE_OBJECT,
                                            DACL_SECURITY_INFORMATION, nullptr, nullptr, list,
                                            nullptr);
    LocalFree(list);
    ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  }
};

/// The bytes of an open file from its start, up to 100.
std::string BytesOf(host::File file) {
  std::uint8_t buffer[100] = {};
  std::size_t got = 0;
  EXPECT_EQ(host::ReadAt(file, buffer, sizeof buffer, 0, got), Fault::None);
  return std::string(reinterpret_cast<const char*>(buffer), got);
}

/// The bytes of the file `name` of `directory`, or the fault of its open.
std::string ReadThrough(const host::Directory& directory, const std::string& name) {
  host::HeldFile held;
  const Fault fault = host::OpenFile(directory, name, host::Mode::ReadOnly, held.file);
  if (fault != Fault::None) return "fault " + std::to_string(static_cast<int>(fault.kind));
  return BytesOf(held.file);
}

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
  const Fault fault = host::OpenStartDirectory(drive, false, directory);
  EXPECT_EQ(fault, Fault::NoDevice);
  EXPECT_FALSE(fault.words.empty());
}

TEST(HostFileWin32, WritesReadsCutsAndMeasuresAFile) {
  ScratchDirectory scratch;
  const host::Directory directory = scratch.Open();
  host::File file;
  ASSERT_EQ(host::OpenFile(directory, "NEW.DAT", host::Mode::Create, file), Fault::None);
  ASSERT_TRUE(host::IsOpen(file));
  host::FileStatus made;
  EXPECT_EQ(host::StatusOf(file, made), Fault::None);
  EXPECT_TRUE(made.regular);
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

/// A hold of the lock: one pause of its seconds with the console's handler
/// in place, which is taken away again after.
TEST(HostFileWin32, AHoldPausesItsSecondsWithTheConsolesHandlerInPlace) {
  ScratchDirectory scratch;
  const host::Directory directory = scratch.Open();
  host::File file;
  ASSERT_EQ(host::OpenFile(directory, "TWSMF.DAT", host::Mode::Create, file), Fault::None);
  ASSERT_EQ(host::LockWholeFile(file, true, 0), Fault::None);
  {
    scripted::ScriptedCalls table;
    EXPECT_EQ(host::HoldLocked(file, 600), Fault::None);
    const auto pauses = scripted::CallsNamed(table.script, "Sleep");
    ASSERT_EQ(pauses.size(), 1u);
    EXPECT_EQ(pauses[0].what, "600000 ms");
    EXPECT_EQ(scripted::CallsNamed(table.script, "SetConsoleCtrlHandler").size(), 2u);
  }
  EXPECT_TRUE(host::IsOpen(file));
  host::Close(file);
}

/// The start directory OpenStartDirectory gives, for the cases of a split.
std::string StartPath(char drive, bool from_root) {
  host::Directory directory;
  EXPECT_EQ(host::OpenStartDirectory(drive, from_root, directory), Fault::None);
  return directory.path;
}

TEST(HostFileWin32, APathIsSplitIntoTheDirectoryItStartsFromAndTheRest) {
  const std::string current = StartPath(0, false);
  const std::string current_root = StartPath(0, true);
  const std::string c_root = StartPath('C', true);
  const std::string c_current = StartPath('C', false);
  const struct {
    const char* path;
    std::string start;
    const char* rest;
  } kCases[] = {
      {"C:\\windows\\system32", c_root, "windows\\system32"},
      {"c:/windows/", c_root, "windows/"},
      {"C:\\\\windows", c_root, "windows"},
      {"C:\\", c_root, ""},
      {"C:windows", c_current, "windows"},
      {"C:", c_current, ""},
      {"\\windows", current_root, "windows"},
      {"/GAME/MSGS.DAT", current_root, "GAME/MSGS.DAT"},
      {"MSGS.DAT", current, "MSGS.DAT"},
      {"GAME\\MSGS.DAT", current, "GAME\\MSGS.DAT"},
      {"..\\MSGS.DAT", current, "..\\MSGS.DAT"},
      {"\\\\?\\C:\\windows", c_root, "windows"},
      {"\\\\.\\C:\\windows", c_root, "windows"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    host::Directory start;
    std::string rest = "stale";
    ASSERT_EQ(host::OpenPathStart(c.path, start, rest), Fault::None);
    EXPECT_EQ(start.path, c.start);
    EXPECT_EQ(rest, c.rest);
  }
  const char drive = MissingDrive();
  ASSERT_NE(drive, 0) << "every drive letter is taken";
  const struct {
    std::string path;
    Fault fault;
  } kRefused[] = {
      {"", Fault::NotFound},
      {"\\\\.\\COM1", Fault::NotRegular},
      {"\\\\.\\pipe\\oskiver", Fault::NotRegular},
      {"\\\\SERVER", Fault::PathNotFound},
      {"\\\\SERVER\\", Fault::PathNotFound},
      {std::string(1, drive) + ":\\GAME\\MSGS.DAT", Fault::NoDevice},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.path);
    host::Directory start;
    std::string rest;
    EXPECT_EQ(host::OpenPathStart(c.path, start, rest), c.fault);
  }
}

TEST(HostFileWin32, ASharesPathStartsAtTheShare) {
  // Wine reaches no share: the table answers for this one's root.
  scripted::ScriptedCalls calls;
  scripted::FakedEntry root;
  root.entry = "\\\\SERVER\\BBS\\";
  root.attributes = FILE_ATTRIBUTE_DIRECTORY;
  calls.fakes.entries.push_back(root);
  calls.fakes.access_lists.push_back({"\\\\SERVER\\BBS\\", std::vector<BYTE>(1024)});
  InitializeAcl(reinterpret_cast<PACL>(calls.fakes.access_lists[0].list->data()), 1024,
                ACL_REVISION);
  const struct {
    const char* path;
    const char* rest;
  } kCases[] = {
      {"\\\\SERVER\\BBS\\TW\\MSGS.DAT", "TW\\MSGS.DAT"},
      {"//SERVER/BBS/TW/MSGS.DAT", "TW/MSGS.DAT"},
      {"\\\\?\\UNC\\SERVER\\BBS\\TW\\MSGS.DAT", "TW\\MSGS.DAT"},
      {"\\\\SERVER\\BBS", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    host::Directory start;
    std::string rest;
    ASSERT_EQ(host::OpenPathStart(c.path, start, rest), Fault::None);
    EXPECT_EQ(start.path, "\\\\SERVER\\BBS\\");
    EXPECT_EQ(rest, c.rest);
    EXPECT_FALSE(start.others_write);
  }
}

TEST(HostFileWin32, APathOfSeveralEntriesIsWalkedByBackslashesAndSlashes) {
  ScratchDirectory scratch;
  scratch.Directory(L"GAME");
  scratch.Directory(L"GAME\\DATA");
  scratch.File(L"GAME\\DATA\\MSGS.DAT", "messages");
  scratch.File(L"GAME\\NOTES.TXT", "notes");
  const host::Directory directory = scratch.Open();
  for (const char* name : {"GAME\\DATA\\MSGS.DAT", "GAME/DATA/MSGS.DAT", "GAME\\\\DATA/MSGS.DAT",
                           "GAME\\..\\GAME\\.\\DATA\\MSGS.DAT", ".\\GAME\\DATA\\MSGS.DAT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadThrough(directory, name), "messages");
  }
  host::Directory data;
  ASSERT_EQ(host::OpenDirectory(directory, "GAME/DATA", data), Fault::None);
  EXPECT_EQ(data.path, Narrow(scratch.At(L"GAME\\DATA")));
  EXPECT_EQ(ReadThrough(data, "MSGS.DAT"), "messages");
  EXPECT_EQ(ReadThrough(data, "..\\NOTES.TXT"), "notes");

  // From the path's own start, as a command line names the file.
  host::Directory start;
  std::string rest;
  ASSERT_EQ(host::OpenPathStart(Narrow(scratch.At(L"GAME\\DATA\\MSGS.DAT")), start, rest),
            Fault::None);
  EXPECT_EQ(ReadThrough(start, rest), "messages");

  const struct {
    const char* name;
    Fault fault;
  } kRefused[] = {
      {"GONE\\MSGS.DAT", Fault::PathNotFound},
      {"GAME\\NOTES.TXT\\MSGS.DAT", Fault::PathNotFound},
      {"GAME\\NUL\\MSGS.DAT", Fault::PathNotFound},
      {"GAME\\DATA\\GONE.DAT", Fault::NotFound},
      {"GAME\\DATA", Fault::NotRegular},
      {"GAME\\DATA\\", Fault::NotRegular},
      {"GAME\\DATA\\..", Fault::NotRegular},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    host::File file;
    EXPECT_EQ(host::OpenFile(directory, c.name, host::Mode::ReadOnly, file), c.fault);
    EXPECT_FALSE(host::IsOpen(file));
  }
  host::Directory below;
  EXPECT_EQ(host::OpenDirectory(directory, "GAME\\GONE", below), Fault::NotFound);
  EXPECT_EQ(host::OpenDirectory(directory, "GAME\\NOTES.TXT", below), Fault::PathNotFound);

  host::HeldDirectory where;
  std::string leaf;
  ASSERT_EQ(host::Locate(directory, "GAME/DATA/NEW.DAT", where, leaf), Fault::None);
  EXPECT_EQ(where.directory.path, data.path);
  EXPECT_EQ(leaf, "NEW.DAT");
  EXPECT_EQ(host::Locate(directory, "GAME\\DATA\\NUL", where, leaf), Fault::NotRegular);
}

TEST(HostFileWin32, AHiddenFileBesideAnEntryTakesItsPlace) {
  ScratchDirectory scratch;
  scratch.File(L"MSGS.DAT", "old");
  ASSERT_TRUE(SetFileAttributesW(scratch.At(L"MSGS.DAT").c_str(), FILE_ATTRIBUTE_READONLY));
  const host::Directory directory = scratch.Open();
  EXPECT_EQ(host::NewFilePermissions(0644), 0u);

  // The attributes of the file it replaces, given by the caller.
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
  host::File file;
  std::string name;
  ASSERT_EQ(host::CreateHiddenFile(directory, "MSGS.DAT", kept, {}, file, name), Fault::None);
  EXPECT_EQ(name.rfind(".MSGS.DAT.", 0), 0u) << name;
  const std::wstring hidden = scratch.At(std::wstring(name.begin(), name.end()));
  EXPECT_NE(GetFileAttributesW(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  std::optional<std::string> found;
  EXPECT_EQ(host::FindEntry(directory, "msgs.dat", found), Fault::None);
  EXPECT_EQ(found, std::optional<std::string>("msgs.dat"));
  EXPECT_EQ(ReadThrough(directory, "MSGS.DAT"), "old");

  // A second one beside the same entry takes another name.
  host::File other;
  std::string other_name;
  ASSERT_EQ(host::CreateHiddenFile(directory, "MSGS.DAT", 0, {}, other, other_name), Fault::None);
  EXPECT_NE(other_name, name);

  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  std::size_t put = 0;
  EXPECT_EQ(host::WriteAt(file, bytes, sizeof bytes, 0, put), Fault::None);
  EXPECT_EQ(host::SyncFile(file), Fault::None);
  EXPECT_EQ(host::Close(file), Fault::None);
  EXPECT_EQ(host::SyncDirectory(directory), Fault::None);
  ASSERT_EQ(host::RenameEntry(directory, name, "MSGS.DAT"), Fault::None);
  EXPECT_EQ(ReadThrough(directory, "MSGS.DAT"), "new");
  // Read-only as the old one was, and no longer hidden.
  EXPECT_EQ(GetFileAttributesW(scratch.At(L"MSGS.DAT").c_str()), kept);
  EXPECT_EQ(GetFileAttributesW(hidden.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(host::RenameEntry(directory, name, "MSGS.DAT"), Fault::NotFound);

  // The other is removed while still open, as a build that failed leaves it.
  EXPECT_EQ(host::RemoveEntry(directory, other_name), Fault::None);
  EXPECT_EQ(host::Close(other), Fault::None);
  EXPECT_EQ(host::RemoveEntry(directory, other_name), Fault::NotFound);
  // A read-only file is removed too.
  EXPECT_EQ(host::RemoveEntry(directory, "MSGS.DAT"), Fault::None);
  EXPECT_EQ(GetFileAttributesW(scratch.At(L"MSGS.DAT").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(HostFileWin32, TheStatusOfAnOpenFileTellsItsIdentitySizeAndLinks) {
  ScratchDirectory scratch;
  scratch.File(L"ONE.DAT", "12345");
  scratch.File(L"TWO.DAT", "");
  const host::Directory directory = scratch.Open();
  host::HeldFile one;
  ASSERT_EQ(host::OpenFile(directory, "ONE.DAT", host::Mode::ReadOnly, one.file), Fault::None);
  host::FileStatus status;
  ASSERT_EQ(host::StatusOf(one.file, status), Fault::None);
  EXPECT_EQ(status.size, 5);
  EXPECT_EQ(status.links, 1u);
  EXPECT_TRUE(status.regular);
  EXPECT_EQ(status.permissions, GetFileAttributesW(scratch.At(L"ONE.DAT").c_str()));

  ASSERT_TRUE(CreateHardLinkW(scratch.At(L"LINKED.DAT").c_str(), scratch.At(L"ONE.DAT").c_str(),
                              nullptr));
  host::HeldFile linked;
  ASSERT_EQ(host::OpenFile(directory, "LINKED.DAT", host::Mode::ReadOnly, linked.file),
            Fault::None);
  host::FileStatus same;
  ASSERT_EQ(host::StatusOf(linked.file, same), Fault::None);
  EXPECT_EQ(same.links, 2u);
  EXPECT_EQ(same.volume, status.volume);
  EXPECT_EQ(same.index, status.index);

  host::HeldFile two;
  ASSERT_EQ(host::OpenFile(directory, "TWO.DAT", host::Mode::ReadOnly, two.file), Fault::None);
  host::FileStatus another;
  ASSERT_EQ(host::StatusOf(two.file, another), Fault::None);
  EXPECT_NE(another.index, status.index);
  EXPECT_EQ(another.size, 0);

  // NUL is read as a text, and is no disk file.
  host::HeldFile nul;
  ASSERT_EQ(host::OpenFile(directory, "NUL", host::Mode::ReadText, nul.file), Fault::None);
  host::FileStatus device;
  ASSERT_EQ(host::StatusOf(nul.file, device), Fault::None);
  EXPECT_FALSE(device.regular);
}

TEST(HostFileWin32, ATextIsReadToItsEndFromAFileAPipeOrNul) {
  ScratchDirectory scratch;
  scratch.File(L"TEXT.TXT", "one\r\ntwo\r\n");
  scratch.Directory(L"FOLDER");
  const host::Directory directory = scratch.Open();
  auto read_all = [](host::File file) {
    std::string text;
    for (int reads = 0; reads < 100; ++reads) {
      std::uint8_t buffer[4] = {};
      std::size_t got = 99;
      EXPECT_EQ(host::ReadNext(file, buffer, sizeof buffer, got), Fault::None);
      if (got == 0) return text;
      text.append(reinterpret_cast<const char*>(buffer), got);
    }
    return text + " (no end)";
  };
  host::HeldFile text;
  ASSERT_EQ(host::OpenFile(directory, "TEXT.TXT", host::Mode::ReadText, text.file), Fault::None);
  EXPECT_EQ(read_all(text.file), "one\r\ntwo\r\n");
  host::HeldFile nul;
  ASSERT_EQ(host::OpenFile(directory, "nul.txt", host::Mode::ReadText, nul.file), Fault::None);
  EXPECT_EQ(read_all(nul.file), "");

  // A pipe whose writer has gone has ended.
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  DWORD put = 0;
  WriteFile(writer, "piped", 5, &put, nullptr);
  CloseHandle(writer);
  host::HeldFile pipe;
  pipe.file.value = reinterpret_cast<std::intptr_t>(reader);
  EXPECT_EQ(read_all(pipe.file), "piped");

  host::File folder;
  EXPECT_EQ(host::OpenFile(directory, "FOLDER", host::Mode::ReadText, folder), Fault::NotRegular);
  EXPECT_FALSE(host::IsOpen(folder));
}

TEST(HostFileWin32, AHardLinkedFileInADirectoryOthersCanWriteIsRefused) {
  ScratchDirectory scratch;
  scratch.Directory(L"PUB");
  scratch.Directory(L"OWN");
  scratch.File(L"PUB\\ONE.DAT", "one");
  scratch.File(L"PUB\\MINE.DAT", "mine");
  ASSERT_TRUE(CreateHardLinkW(scratch.At(L"PUB\\TWO.DAT").c_str(),
                              scratch.At(L"PUB\\ONE.DAT").c_str(), nullptr));
  ASSERT_TRUE(CreateHardLinkW(scratch.At(L"OWN\\THREE.DAT").c_str(),
                              scratch.At(L"PUB\\ONE.DAT").c_str(), nullptr));
  scratch.LetEveryoneWrite(L"PUB");
  const host::Directory top = scratch.Open();
  const host::Directory pub = scratch.OpenAt(L"PUB");
  const host::Directory own = scratch.OpenAt(L"OWN");
  EXPECT_FALSE(top.others_write);
  EXPECT_TRUE(pub.others_write);
  EXPECT_FALSE(own.others_write);

  for (const host::Mode mode : {host::Mode::ReadOnly, host::Mode::ReadWrite,
                                host::Mode::WriteOnly, host::Mode::ReadText}) {
    host::File file;
    const Fault fault = host::OpenFile(pub, "ONE.DAT", mode, file);
    EXPECT_EQ(fault, Fault::Untrusted);
    EXPECT_FALSE(host::IsOpen(file));
    EXPECT_EQ(fault.words, "ONE.DAT has 3 hard links in a directory others can write");
  }
  host::File file;
  const Fault two = host::OpenFile(top, "PUB\\TWO.DAT", host::Mode::ReadOnly, file);
  EXPECT_EQ(two, Fault::Untrusted);
  EXPECT_EQ(two.words, "TWO.DAT has 3 hard links in a directory others can write");
  // The same file through a directory of the user's own, and a file of one
  // link there written, whoever it belongs to.
  EXPECT_EQ(ReadThrough(own, "THREE.DAT"), "one");
  host::HeldFile mine;
  EXPECT_EQ(host::OpenFile(pub, "MINE.DAT", host::Mode::ReadWrite, mine.file), Fault::None);
  host::HeldFile created;
  EXPECT_EQ(host::OpenFile(pub, "NEW.DAT", host::Mode::Create, created.file), Fault::None);
}

/// The walks through links, which the table makes of real entries: a real
/// file or directory, faked as a symbolic link (to `target`, relative to
/// its directory unless `relative` is false) or as a link whose target
/// cannot be read.
struct LinkedScratch {
  ScratchDirectory scratch;
  scripted::ScriptedCalls calls;
  LinkedScratch() {
    scratch.Directory(L"GAME");
    scratch.Directory(L"PUB");
    scratch.Directory(L"DIRLINK");
    scratch.File(L"GAME\\GAME.DAT", "game");
    scratch.File(L"TARGET.DAT", "target");
    scratch.File(L"LINK.DAT", "the link itself");
    scratch.File(L"LOOP.DAT", "");
    scratch.File(L"TOPUB.DAT", "");
    scratch.File(L"PUB\\MSGS.DAT", "public");
    scratch.File(L"PUB\\PLAIN.DAT", "plain");
    scratch.LetEveryoneWrite(L"PUB");
    Link("LINK.DAT", L"TARGET.DAT");
    Link("DIRLINK", scratch.At(L"GAME"), false);
    Link("LOOP.DAT", L"LOOP.DAT");
    Link("TOPUB.DAT", L"PUB\\MSGS.DAT");
    Link("MSGS.DAT", L"PLAIN.DAT");
  }
  void Link(const std::string& entry, const std::wstring& target, bool relative = true) {
    scripted::FakedEntry link;
    link.entry = entry;
    link.attributes = FILE_ATTRIBUTE_REPARSE_POINT;
    link.link_target = target;
    link.relative = relative;
    calls.fakes.entries.push_back(link);
  }
};

TEST(HostFileWin32, ALinkIsFollowedUnderTheRuleOfEachDirectoryOnTheWay) {
  LinkedScratch linked;
  const host::Directory top = linked.scratch.Open();
  const host::Directory pub = linked.scratch.OpenAt(L"PUB");
  ASSERT_TRUE(pub.others_write);

  EXPECT_EQ(ReadThrough(top, "LINK.DAT"), "target");
  EXPECT_EQ(ReadThrough(top, "DIRLINK\\GAME.DAT"), "game");
  host::Directory through;
  ASSERT_EQ(host::OpenDirectory(top, "DIRLINK", through), Fault::None);
  EXPECT_EQ(through.path, Narrow(linked.scratch.At(L"GAME")));
  host::HeldDirectory where;
  std::string leaf;
  ASSERT_EQ(host::Locate(top, "LINK.DAT", where, leaf), Fault::None);
  EXPECT_EQ(where.directory.path, top.path);
  EXPECT_EQ(leaf, "TARGET.DAT");
  ASSERT_EQ(host::Locate(top, "DIRLINK\\NEW.DAT", where, leaf), Fault::None);
  EXPECT_EQ(where.directory.path, through.path);
  // A new file is made in the link's own place: the link is there already.
  host::File file;
  EXPECT_EQ(host::OpenFile(top, "LINK.DAT", host::Mode::Create, file), Fault::Exists);

  const struct {
    const host::Directory& from;
    const char* name;
    std::vector<host::Mode> modes;
  } kRefused[] = {
      {pub, "MSGS.DAT", {host::Mode::ReadOnly, host::Mode::ReadText, host::Mode::Create}},
      {top, "PUB\\MSGS.DAT", {host::Mode::ReadWrite, host::Mode::Create}},
      // The link's target passes a link of the directory others can write;
      // a new file is made in the link's place, which is there already.
      {top, "TOPUB.DAT", {host::Mode::ReadOnly}},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    for (const host::Mode mode : c.modes) {
      const Fault fault = host::OpenFile(c.from, c.name, mode, file);
      EXPECT_EQ(fault, Fault::Untrusted);
      EXPECT_FALSE(host::IsOpen(file));
      EXPECT_EQ(fault.words, "MSGS.DAT is a link in a directory others can write");
    }
    EXPECT_EQ(host::Locate(c.from, c.name, where, leaf), Fault::Untrusted);
  }
  EXPECT_EQ(host::OpenFile(top, "TOPUB.DAT", host::Mode::Create, file), Fault::Exists);
  EXPECT_EQ(host::OpenFile(top, "LOOP.DAT", host::Mode::ReadOnly, file), Fault::Other);
  EXPECT_EQ(linked.calls.script.open, (std::map<std::intptr_t, std::string>{}))
      << scripted::OpenNames(linked.calls.script);
}

TEST(HostFileWin32, ALinkPutInPlaceAfterTheLookIsRefusedOnTheOpenFile) {
  LinkedScratch linked;
  const host::Directory pub = linked.scratch.OpenAt(L"PUB");
  // The look by name finds nothing; the open handle is the link's.
  linked.calls.script.faults.push_back(
      scripted::Fault{"GetFileAttributesW", 0, "MSGS.DAT", ERROR_ACCESS_DENIED});
  host::File file;
  const Fault fault = host::OpenFile(pub, "MSGS.DAT", host::Mode::ReadWrite, file);
  EXPECT_EQ(fault, Fault::Untrusted);
  EXPECT_FALSE(host::IsOpen(file));
  EXPECT_EQ(fault.words, "MSGS.DAT is a link in a directory others can write");
  EXPECT_TRUE(linked.calls.script.open.empty()) << scripted::OpenNames(linked.calls.script);
}

/// An access list of the entries given: who, the rights, the entry's flags,
/// and whether it grants or denies.
struct AccessEntry {
  AccessEntry(WELL_KNOWN_SID_TYPE who_, ACCESS_MASK rights_, BYTE flags_ = 0, bool deny_ = false)
      : who(who_), rights(rights_), flags(flags_), deny(deny_) {}
  WELL_KNOWN_SID_TYPE who;
  ACCESS_MASK rights;
  BYTE flags;
  bool deny;
};

std::vector<BYTE> AccessList(const std::vector<AccessEntry>& entries) {
  std::vector<BYTE> bytes(2048);
  const auto list = reinterpret_cast<PACL>(bytes.data());
  EXPECT_TRUE(InitializeAcl(list, static_cast<DWORD>(bytes.size()), ACL_REVISION));
  for (const AccessEntry& entry : entries) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof sid;
    EXPECT_TRUE(CreateWellKnownSid(entry.who, nullptr, sid, &size));
    EXPECT_TRUE(entry.deny
                    ? AddAccessDeniedAceEx(list, ACL_REVISION, entry.flags, entry.rights, sid)
                    : AddAccessAllowedAceEx(list, ACL_REVISION, entry.flags, entry.rights, sid));
  }
  return bytes;
}

TEST(HostFileWin32, ADirectoryOthersCanWriteIsToldByItsAccessList) {
  ScratchDirectory scratch;
  scratch.Directory(L"GAME");
  const host::Directory top = scratch.Open();
  const ACCESS_MASK kReadOnly = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
  const struct {
    const char* name;
    std::optional<std::vector<BYTE>> list;
    bool others_write;
  } kCases[] = {
      {"no access list at all", std::nullopt, true},
      {"an empty access list", AccessList({}), false},
      {"Everyone may add files", AccessList({{WinWorldSid, FILE_ADD_FILE}}), true},
      {"Users may add directories", AccessList({{WinBuiltinUsersSid, FILE_ADD_SUBDIRECTORY}}),
       true},
      {"Authenticated Users may write",
       AccessList({{WinAuthenticatedUserSid, GENERIC_WRITE}}), true},
      {"Everyone may remove entries", AccessList({{WinWorldSid, FILE_DELETE_CHILD}}), true},
      {"Everyone may do anything", AccessList({{WinWorldSid, GENERIC_ALL}}), true},
      {"Users may change the access list", AccessList({{WinBuiltinUsersSid, WRITE_DAC}}), true},
      {"Everyone may read",
       AccessList({{WinWorldSid, kReadOnly}, {WinBuiltinUsersSid, kReadOnly}}), false},
      {"Everyone may write what the directory will hold",
       AccessList({{WinWorldSid, FILE_ADD_FILE, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE}}), false},
      {"only the system and administrators may write",
       AccessList({{WinLocalSystemSid, FILE_ALL_ACCESS},
                   {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
                   {WinWorldSid, kReadOnly}}),
       false},
      {"Everyone is denied writing", AccessList({{WinWorldSid, FILE_ADD_FILE, 0, true}}), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scripted::ScriptedCalls calls;
    calls.fakes.access_lists.push_back({"GAME", c.list});
    host::Directory game;
    ASSERT_EQ(host::OpenDirectory(top, "GAME", game), Fault::None);
    EXPECT_EQ(game.others_write, c.others_write);
  }
  // An access list that cannot be read tells nothing: others may write.
  scripted::ScriptedCalls calls;
  calls.script.faults.push_back(
      scripted::Fault{"GetNamedSecurityInfoW", 0, "GAME", ERROR_ACCESS_DENIED});
  host::Directory game;
  ASSERT_EQ(host::OpenDirectory(top, "GAME", game), Fault::None);
  EXPECT_TRUE(game.others_write);
}

}  // namespace

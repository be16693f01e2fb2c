// The host's file services on Windows.  Windows opens files by full path, so
// a directory of the walk is its full path; names come in code page 437 and
// go to Windows as UTF-16, the directories' paths are kept in UTF-8.  A walk
// goes one entry at a time: each directory is judged by its access list
// when it is entered, and a link met on the way is followed here, not by
// Windows, so that every link is judged by the directory that holds it.
// The calls that only look at or build data in memory (GetAce, EqualSid,
// CreateWellKnownSid, LocalFree) are made directly.

#include <windows.h>

#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>
#include <vector>

#include "common/ascii_text.h"
#include "common/cp437.h"
#include "platform/host_file.h"
#include "platform/stream_guard-win32.h"
#include "platform/system_calls-win32.h"
#include "platform/wide_text-win32.h"

namespace host {

namespace {

/// How long an open waits for another program to let go of a file it holds
/// with a mode that denies ours.
constexpr DWORD kSharingWaitMs = 5000;

/// The longest name of one directory entry on Windows' file systems (NTFS,
/// FAT's long names, exFAT), in UTF-16 units: one per code page 437 character.
constexpr std::size_t kLongestEntryName = 255;

/// The longest pause between two tries while a lock or a share mode is held.
constexpr DWORD kLongestPauseMs = 50;

/// "No such device": the answer for a drive letter that names no device,
/// which the compiler's headers do not name.
constexpr DWORD kNoSuchDevice = 433;

/// The most links one walk follows; one more is taken for a loop.
constexpr int kMostLinks = 40;

/// The flag of a symbolic link whose target is relative to the link's own
/// directory, which only the driver kit's headers name.
constexpr DWORD kRelativeLink = 1;

/// The rights on a directory that let their holder change its entries:
/// make files or directories in it, delete what it holds, or give itself
/// any of these (its access list, its owner).
constexpr ACCESS_MASK kChangeRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                      GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

/// The attributes each hidden file made here is to take when it is given
/// its name, by its full path: it is hidden only for as long as its name is
/// the one CreateHiddenFile gave it.
std::map<std::wstring, DWORD> g_hidden_files;

/// The portable kind of a Windows error code.
FaultKind KindOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS: return Fault::None;
    case ERROR_FILE_NOT_FOUND: return Fault::NotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return Fault::PathNotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return Fault::Exists;
    case ERROR_ACCESS_DENIED: return Fault::AccessDenied;
    case ERROR_WRITE_PROTECT: return Fault::ReadOnlyDisk;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return Fault::Sharing;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME: return Fault::NameTooLong;
    case ERROR_TOO_MANY_OPEN_FILES: return Fault::TooManyFiles;
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_UNIT:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case kNoSuchDevice: return Fault::NoDevice;
    case ERROR_NOT_READY: return Fault::NotReady;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return Fault::DiskFull;
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_SEEK:
    case ERROR_IO_DEVICE: return Fault::DeviceError;
    default: return Fault::Other;
  }
}

/// Windows' own words for an error code.
std::string WordsOf(DWORD error) {
  const std::string words = SystemText(error);
  if (words.empty()) return "Windows error " + std::to_string(error);
  return words;
}

/// The fault of a Windows error code, with Windows' words for it.
Fault FaultOf(DWORD error) {
  if (error == ERROR_SUCCESS) return Fault::None;
  return Fault(KindOf(error), WordsOf(error));
}

Fault LastFault() { return FaultOf(GetLastError()); }

/// A refusal of an entry met in a directory others can write, in `words`;
/// Windows' nearest code for it is "access denied".
Fault Untrusted(std::string words) { return Fault(Fault::Untrusted, std::move(words)); }

HANDLE HandleOf(File f) { return reinterpret_cast<HANDLE>(f.value); }

/// Closes a handle of this file's own looks, keeping the last error of the
/// call before it.
void CloseKeepingError(HANDLE handle) {
  const DWORD error = GetLastError();
  sys.CloseHandle(handle);
  SetLastError(error);
}

/// The UTF-16 form of a name in code page 437, each character as the glyph
/// the PC shows for it.
std::wstring WideOfCp437(std::string_view name) {
  std::wstring wide;
  wide.reserve(name.size());
  for (char c : name) {
    // Every glyph lies in the basic plane: one UTF-16 unit each.
    wide += static_cast<wchar_t>(Cp437CodePoint(static_cast<std::uint8_t>(c)));
  }
  return wide;
}

/// The code page 437 form of a name Windows gives, or nothing when a
/// character has no code page 437 glyph.
std::optional<std::string> Cp437OfWide(std::wstring_view wide) {
  std::string name;
  name.reserve(wide.size());
  for (wchar_t c : wide) {
    const int code = Cp437CodeOf(static_cast<char32_t>(c));
    // Surrogates have no glyph either, so a name beyond the basic plane is
    // refused as a whole.
    if (code < 0) return std::nullopt;
    name += static_cast<char>(code);
  }
  return name;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

/// The path of the entry `name` inside `directory`.
std::wstring PathIn(const Directory& directory, std::wstring_view name) {
  std::wstring path = WideOfUtf8(directory.path);
  if (!path.empty() && !IsSeparator(path.back())) path += L'\\';
  return path.append(name);
}

/// The path of the entry `name` (code page 437) inside `directory`.
std::wstring PathIn(const Directory& directory, std::string_view name) {
  return PathIn(directory, std::wstring_view(WideOfCp437(name)));
}

/// Letter case matters nowhere in a DOS name: only a to z and A to Z are
/// folded, every other byte compares as itself.
bool SameRegardlessOfCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

/// True when two paths of Windows name the same entry, letter case aside.
bool SamePath(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

/// True for the names Windows keeps for its devices in every directory: CON,
/// PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (also with a superscript one,
/// two or three: code page 437 has the two), CONIN$ and CONOUT$, with any
/// extension and blanks or a colon before it.
bool IsWindowsDeviceName(std::wstring_view name) {
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && (base.back() == L' ' || base.back() == L':')) base.remove_suffix(1);
  std::string upper;
  for (wchar_t c : base) {
    if (c == 0x00B9 || c == 0x00B2 || c == 0x00B3) {
      upper += '1';  // a superscript digit, which Windows takes for one
    } else {
      upper += c < 0x80 ? AsciiUpper(static_cast<char>(c)) : '?';
    }
  }
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
      upper == "CONIN$" || upper == "CONOUT$") {
    return true;
  }
  if (upper.size() != 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  return upper[3] >= '0' && upper[3] <= '9';
}

bool IsWindowsDeviceName(std::string_view name) { return IsWindowsDeviceName(WideOfCp437(name)); }

/// True when the open file lies on a volume that takes no writes.
bool OnReadOnlyVolume(HANDLE handle) {
  DWORD flags = 0;
  return sys.GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr,
                                           0) &&
         (flags & FILE_READ_ONLY_VOLUME) != 0;
}

/// Anything that is not a disk file; Windows has no error code of its own
/// for that, its nearest is "access denied".
Fault NotADiskFile() {
  // No words of its own: what it is not says it all.
  return Fault::NotRegular;
}

/// Waits before the next try, a little longer each time; false once `wait_ms`
/// have passed.
bool PauseBeforeRetry(DWORD& waited_ms, DWORD& pause_ms, DWORD wait_ms) {
  if (waited_ms >= wait_ms) return false;
  sys.Sleep(pause_ms);
  waited_ms += pause_ms;
  if (pause_ms < kLongestPauseMs) pause_ms *= 2;
  return true;
}

/// True when `sid` is one of the groups that hold every user of the
/// machine: Everyone, Users or Authenticated Users.
bool IsEveryUser(PSID sid) {
  for (const WELL_KNOWN_SID_TYPE group : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid}) {
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    if (CreateWellKnownSid(group, nullptr, known, &size) && EqualSid(sid, known)) return true;
  }
  return false;
}

/// True when the access list of the directory at `path` lets every user
/// change its entries; true as well when the list cannot be read, since
/// nothing then tells that others cannot.  A missing list (a NULL DACL)
/// lets everyone do everything.  Only the entries that grant count: a
/// denial further on is not weighed against them.
bool OthersMayWrite(const std::wstring& path) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sys.GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  bool others = list == nullptr;
  for (DWORD i = 0; list && !others && i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // An entry only for what the directory will hold says nothing of the
    // directory itself.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    others = (allowed->Mask & kChangeRights) != 0 && IsEveryUser(&allowed->SidStart);
  }
  if (descriptor) LocalFree(descriptor);
  return others;
}

/// Keeps `path`, known to be a directory, as `out`, judged by its access list.
void EnterDirectory(const std::wstring& path, Directory& out) {
  out.value = -1;
  out.path = Utf8OfWide(path);
  out.others_write = OthersMayWrite(path);
}

/// Checks that `path` names a directory and keeps it as `out`.
Fault UseDirectory(const std::wstring& path, Directory& out) {
  const DWORD attributes = sys.GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastFault();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FaultOf(ERROR_DIRECTORY);
  EnterDirectory(path, out);
  return Fault::None;
}

/// Where a Windows path starts, and where in it the rest begins.
struct PathStart {
  /// The kinds of start.
  enum class Kind {
    Current,       ///< "x\y": the current directory
    CurrentRoot,   ///< "\x": the root of the current drive
    Drive,         ///< "C:x": drive C's current directory
    DriveRoot,     ///< "C:\x": drive C's root
    Root,          ///< a share "\\server\share\x" or a volume "\\?\Volume{...}\x": `root`
    Device,        ///< "\\.\COM1": a device of Windows' own namespace
    Incomplete,    ///< "\\server" without its share
  };
  Kind kind = Kind::Current;
  wchar_t drive = 0;
  std::wstring root;      ///< for Kind::Root, ending in a backslash
  std::size_t rest = 0;   ///< where the rest of the path begins
};

/// Splits off the start of a path; the rest begins after the separators
/// that follow the start.  Slashes separate as backslashes do.
PathStart StartOf(std::wstring_view path) {
  const std::size_t size = path.size();
  auto end_of_part = [&](std::size_t at) {
    while (at < size && !IsSeparator(path[at])) ++at;
    return at;
  };
  auto after_separators = [&](std::size_t at) {
    while (at < size && IsSeparator(path[at])) ++at;
    return at;
  };
  auto is_drive = [](std::wstring_view part) {
    const wchar_t letter = part.empty() ? L'\0' : part[0];
    return part.size() == 2 && part[1] == L':' &&
           ((letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z'));
  };
  // "\\server\share", the server's name starting at `at`.
  auto share = [&](std::size_t at) {
    PathStart start;
    const std::size_t server_end = end_of_part(at);
    const std::size_t share_at = after_separators(server_end);
    const std::size_t share_end = end_of_part(share_at);
    if (server_end == at || share_end == share_at) {
      start.kind = PathStart::Kind::Incomplete;
      return start;
    }
    start.kind = PathStart::Kind::Root;
    start.root = L"\\\\";
    start.root.append(path.substr(at, server_end - at)).append(L"\\");
    start.root.append(path.substr(share_at, share_end - share_at)).append(L"\\");
    start.rest = after_separators(share_end);
    return start;
  };

  PathStart start;
  if (size >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    const bool namespaced = size >= 3 && (path[2] == L'?' || path[2] == L'.') &&
                            (size == 3 || IsSeparator(path[3]));
    if (!namespaced) return share(after_separators(2));
    // Windows' own namespaces: "\\?\" passes a path as it is, "\\.\" names
    // devices; either may hold a drive's path.
    const std::size_t first = std::min<std::size_t>(4, size);
    const std::size_t first_end = end_of_part(first);
    const std::wstring_view part = path.substr(first, first_end - first);
    if (is_drive(part)) {
      start.kind = PathStart::Kind::DriveRoot;
      start.drive = part[0];
      start.rest = after_separators(first_end);
      return start;
    }
    if (path[2] == L'?' && part.size() == 3 && SamePath(part, L"UNC")) {
      return share(after_separators(first_end));
    }
    if (path[2] == L'.' || part.empty()) {
      start.kind = PathStart::Kind::Device;
      return start;
    }
    start.kind = PathStart::Kind::Root;
    start.root = std::wstring(path.substr(0, first_end)) + L"\\";
    start.rest = after_separators(first_end);
    return start;
  }
  if (is_drive(path.substr(0, 2))) {
    start.drive = path[0];
    const bool from_root = size > 2 && IsSeparator(path[2]);
    start.kind = from_root ? PathStart::Kind::DriveRoot : PathStart::Kind::Drive;
    start.rest = from_root ? after_separators(2) : 2;
    return start;
  }
  if (size >= 1 && IsSeparator(path[0])) {
    start.kind = PathStart::Kind::CurrentRoot;
    start.rest = after_separators(0);
  }
  return start;
}

/// Opens the directory a path starts from.
Fault OpenStart(const PathStart& start, Directory& out) {
  switch (start.kind) {
    case PathStart::Kind::Current: return OpenStartDirectory(0, false, out);
    case PathStart::Kind::CurrentRoot: return OpenStartDirectory(0, true, out);
    case PathStart::Kind::Drive:
      return OpenStartDirectory(static_cast<char>(start.drive), false, out);
    case PathStart::Kind::DriveRoot:
      return OpenStartDirectory(static_cast<char>(start.drive), true, out);
    case PathStart::Kind::Root: return UseDirectory(start.root, out);
    case PathStart::Kind::Device: return NotADiskFile();
    case PathStart::Kind::Incomplete: return FaultOf(ERROR_BAD_PATHNAME);
  }
  return FaultOf(ERROR_BAD_PATHNAME);
}

/// The parts of a path to walk, split at backslashes and slashes; empty
/// parts (separators doubled or at the end) are none.
std::deque<std::wstring> PartsOf(std::wstring_view path) {
  std::deque<std::wstring> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = at;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > at) parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

/// A path from GetFinalPathNameByHandleW as the other paths here are
/// written: "\\?\C:\x" as "C:\x", "\\?\UNC\server\share" as "\\server\share".
std::wstring PlainPath(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() >= 6 && path[5] == L':') {
    return path.substr(4);
  }
  return path;
}

/// The path a handle's file has now, links followed; empty when Windows
/// cannot tell.
std::wstring FinalPathOf(HANDLE handle) {
  DWORD size = MAX_PATH;
  for (;;) {
    std::wstring path(size, L'\0');
    const DWORD length =
        sys.GetFinalPathNameByHandleW(handle, path.data(), size, FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    if (length < size) {
      path.resize(length);
      return path;
    }
    size = length + 1;
  }
}

/// What a reparse point stands for.
struct LinkTarget {
  bool link = false;       ///< false: a reparse point that names nothing else
  bool relative = false;   ///< the target is relative to the link's directory
  std::wstring path;
};

/// The head of what FSCTL_GET_REPARSE_POINT gives for a symbolic link or a
/// junction: the tag, then where the name the link stands for lies in the
/// path buffer that follows (a symbolic link's flags come first).
struct ReparseHead {
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};

/// Reads the target of a symbolic link or a junction from its reparse
/// point; false when the point holds none of either (another kind of point,
/// or a file system that shows links without keeping reparse points).
bool ReadLinkTarget(HANDLE handle, LinkTarget& target) {
  std::vector<DWORD> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE / sizeof(DWORD));
  const DWORD capacity = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
  DWORD got = 0;
  if (!sys.DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), capacity,
                           &got, nullptr) ||
      got < sizeof(ReparseHead)) {
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
  ReparseHead head{};
  std::memcpy(&head, bytes, sizeof head);
  std::size_t names = sizeof head;
  DWORD flags = 0;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    if (got < names + sizeof flags) return false;
    std::memcpy(&flags, bytes + names, sizeof flags);
    names += sizeof flags;
  } else if (head.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return false;
  }
  const std::size_t from = names + head.substitute_offset;
  if (from + head.substitute_length > got || head.substitute_length % 2 != 0) return false;
  std::wstring path(head.substitute_length / 2, L'\0');
  std::memcpy(path.data(), bytes + from, head.substitute_length);
  target.relative = head.tag == IO_REPARSE_TAG_SYMLINK && (flags & kRelativeLink) != 0;
  // An absolute target is a path of the object manager: "\??\C:\x".
  if (!target.relative && path.rfind(L"\\??\\", 0) == 0) path[1] = L'\\';
  target.path = std::move(path);
  target.link = true;
  return true;
}

/// What the reparse point at `entry` stands for: the target its point
/// holds, or, where the point cannot be read (Wine shows a Linux link to a
/// directory so), the path Windows reaches through it.
Fault TargetOf(const std::wstring& entry, LinkTarget& target) {
  target = LinkTarget{};
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE point = host::OffStandardStreams(
      sys.CreateFileW(entry.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (point == INVALID_HANDLE_VALUE) return LastFault();
  const bool read = ReadLinkTarget(point, target);
  sys.CloseHandle(point);
  if (read) return Fault::None;
  const HANDLE reached = host::OffStandardStreams(sys.CreateFileW(
      entry.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (reached == INVALID_HANDLE_VALUE) return LastFault();
  const std::wstring final_path = PlainPath(FinalPathOf(reached));
  if (final_path.empty()) {
    const Fault fault = LastFault();
    CloseKeepingError(reached);
    return fault;
  }
  sys.CloseHandle(reached);
  // A point that leads to itself (a file kept elsewhere, a deduplicated
  // one) names nothing else: an entry as any other.
  target.link = !SamePath(final_path, entry);
  target.path = final_path;
  return Fault::None;
}

/// Where a walk ended: the directory that holds the last entry, the
/// entry's name (empty when the path names that directory itself) and its
/// attributes as the walk saw them (INVALID_FILE_ATTRIBUTES when it is
/// missing or they could not be read: the open then tells).
struct WalkEnd {
  Directory where;
  std::wstring leaf;
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
};

/// Walks `path` from `from`, one entry at a time: each directory entered is
/// judged by its access list, a link met in a directory others can write is
/// refused, any other is followed here (at most kMostLinks), and with
/// `follow_last` a link at the end too.
Fault Walk(const Directory& from, std::wstring_view path, bool follow_last, WalkEnd& end) {
  end = WalkEnd{};
  end.where = from;
  Directory& where = end.where;
  std::deque<std::wstring> pending = PartsOf(path);
  int links = 0;
  while (!pending.empty()) {
    const std::wstring part = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (part == L".") continue;
    if (part == L"..") {
      // The parent of where the walk is, links already followed: of the
      // directory a link led to, not of the link.
      const std::wstring parent = FullPathOf(PathIn(where, std::wstring_view(L"..")));
      if (parent.empty()) return LastFault();
      Directory up;
      if (const Fault fault = UseDirectory(parent, up); fault != Fault::None) return fault;
      where = up;
      continue;
    }
    // Windows' file systems take no longer name for one entry; some of them,
    // and Wine, would only say that the path was not found.
    if (part.size() > kLongestEntryName) return FaultOf(ERROR_FILENAME_EXCED_RANGE);
    if (IsWindowsDeviceName(part)) {
      if (!last) return FaultOf(ERROR_DIRECTORY);
      end.leaf = part;
      return Fault::None;
    }
    const std::wstring entry = PathIn(where, std::wstring_view(part));
    const DWORD attributes = sys.GetFileAttributesW(entry.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (last) {
        end.leaf = part;
        return Fault::None;
      }
      const DWORD error = GetLastError();
      return FaultOf(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    }
    const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (reparse && where.others_write) {
      return Untrusted(Utf8OfWide(part) + " is a link in a directory others can write");
    }
    if (reparse && (!last || follow_last)) {
      LinkTarget target;
      if (const Fault fault = TargetOf(entry, target); fault != Fault::None) return fault;
      if (target.link) {
        if (++links > kMostLinks) return FaultOf(ERROR_CANT_RESOLVE_FILENAME);
        std::wstring_view rest = target.path;
        const PathStart start = StartOf(target.path);
        if (start.kind != PathStart::Kind::Current) {
          // A target from a root or a drive; one from the root of no drive
          // ("\x") starts at the root of the link's own directory.
          const PathStart top =
              start.kind == PathStart::Kind::CurrentRoot ? StartOf(WideOfUtf8(where.path)) : start;
          Directory opened;
          if (const Fault fault = OpenStart(top, opened); fault != Fault::None) return fault;
          where = opened;
          rest.remove_prefix(std::min(start.rest, rest.size()));
        }
        std::deque<std::wstring> inner = PartsOf(rest);
        pending.insert(pending.begin(), inner.begin(), inner.end());
        continue;
      }
    }
    if (last) {
      end.leaf = part;
      end.attributes = attributes;
      return Fault::None;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FaultOf(ERROR_DIRECTORY);
    EnterDirectory(entry, where);
  }
  return Fault::None;
}

/// Judges the file just opened from `where`: a disk file, no directory or
/// device (with `text`, anything but a directory), and in a directory
/// others can write neither a link nor a file of several hard links.
Fault JudgeOpenFile(HANDLE handle, const Directory& where, std::wstring_view leaf, bool text) {
  SetLastError(ERROR_SUCCESS);
  const DWORD type = sys.GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != ERROR_SUCCESS) return LastFault();
  if (type != FILE_TYPE_DISK) return text ? Fault() : NotADiskFile();
  BY_HANDLE_FILE_INFORMATION information{};
  if (!sys.GetFileInformationByHandle(handle, &information)) return LastFault();
  const DWORD attributes = information.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return NotADiskFile();
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0 && !text) return NotADiskFile();
  if (where.others_write) {
    const std::string name = Utf8OfWide(leaf);
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return Untrusted(name + " is a link in a directory others can write");
    }
    if (information.nNumberOfLinks > 1) {
      return Untrusted(name + " has " + std::to_string(information.nNumberOfLinks) +
                       " hard links in a directory others can write");
    }
  }
  return Fault::None;
}

/// The name `beside` with a dot before it and a tag after it: no lookup of
/// `beside` matches it.
std::string HiddenNameBeside(const std::string& beside, std::uint32_t tag) {
  char suffix[8] = {};
  std::snprintf(suffix, sizeof suffix, "%06X", static_cast<unsigned>(tag & 0xFFFFFFu));
  return "." + beside + "." + suffix;
}

}  // namespace

const bool kDriveLetters = true;

// Windows refusals name no user by number.
void SetUserWords(std::string (*)(std::uint32_t)) {}

Fault OpenStartDirectory(char drive, bool from_root, Directory& out) {
  out = Directory{};
  if (drive == 0) {
    if (from_root) return UseDirectory(FullPathOf(L"\\"), out);
    const DWORD size = sys.GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return LastFault();
    std::wstring current(size, L'\0');
    const DWORD length = sys.GetCurrentDirectoryW(size, current.data());
    if (length == 0) return LastFault();
    if (length >= size) return FaultOf(ERROR_FILENAME_EXCED_RANGE);  // moved on meanwhile
    current.resize(length);
    return UseDirectory(current, out);
  }
  const wchar_t letter = static_cast<wchar_t>(AsciiUpper(drive));
  const std::wstring root{letter, L':', L'\\'};
  if (sys.GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR) return FaultOf(ERROR_INVALID_DRIVE);
  if (from_root) return UseDirectory(root, out);
  // The drive's own current directory, as the process last left it there.
  const std::wstring current = FullPathOf(std::wstring{letter, L':'});
  if (current.empty()) return LastFault();
  return UseDirectory(current, out);
}

void ActAs(Directory&, std::uint32_t) {}

Fault OpenPathStart(std::string_view path, Directory& out, std::string& rest) {
  out = Directory{};
  rest.clear();
  if (path.empty()) return FaultOf(ERROR_FILE_NOT_FOUND);
  // One UTF-16 unit for each code page 437 character: the rest begins at the
  // same place in both.
  const PathStart start = StartOf(WideOfCp437(path));
  if (const Fault fault = OpenStart(start, out); fault != Fault::None) return fault;
  rest = std::string(path.substr(start.rest));
  return Fault::None;
}

Fault OpenDirectory(const Directory& in, const std::string& name, Directory& out) {
  WalkEnd end;
  if (const Fault fault = Walk(in, WideOfCp437(name), true, end); fault != Fault::None) {
    return fault;
  }
  if (end.leaf.empty()) {
    out = end.where;
    return Fault::None;
  }
  if (IsWindowsDeviceName(end.leaf)) return FaultOf(ERROR_DIRECTORY);
  const std::wstring path = PathIn(end.where, std::wstring_view(end.leaf));
  // Missing, or not to be looked at: asked again for what is wrong.
  if (end.attributes == INVALID_FILE_ATTRIBUTES) return UseDirectory(path, out);
  if ((end.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FaultOf(ERROR_DIRECTORY);
  EnterDirectory(path, out);
  return Fault::None;
}

Fault Locate(const Directory& in, const std::string& path, HeldDirectory& where,
             std::string& leaf) {
  leaf.clear();
  WalkEnd end;
  if (const Fault fault = Walk(in, WideOfCp437(path), true, end); fault != Fault::None) {
    return fault;
  }
  // A path that names a directory, or a device, has no file to replace.
  if (end.leaf.empty() || IsWindowsDeviceName(end.leaf)) return NotADiskFile();
  const std::optional<std::string> name = Cp437OfWide(end.leaf);
  if (!name) return FaultOf(ERROR_INVALID_NAME);
  where.directory = end.where;
  leaf = *name;
  return Fault::None;
}

Fault FindEntry(const Directory& in, const std::string& name, std::optional<std::string>& found,
                EntryLook*) {
  found = name;
  if (name == "." || name == ".." || IsWindowsDeviceName(name)) return Fault::None;
  // The file system decides whether letter case matters; where it does not,
  // the name as spelled finds the file in any case.
  if (sys.GetFileAttributesW(PathIn(in, name).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return Fault::None;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return Fault::None;  // the open tells what is wrong

  // A directory that tells letter cases apart: the first entry in byte order
  // that matches regardless of case.
  found.reset();
  WIN32_FIND_DATAW entry{};
  const HANDLE listing = sys.FindFirstFileW(PathIn(in, "*").c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? Fault() : FaultOf(error);
  }
  Fault fault = Fault::None;
  for (;;) {
    const std::optional<std::string> entry_name = Cp437OfWide(entry.cFileName);
    if (entry_name && SameRegardlessOfCase(*entry_name, name) &&
        (!found || *entry_name < *found)) {
      found = entry_name;
    }
    if (!sys.FindNextFileW(listing, &entry)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) fault = LastFault();
      break;
    }
  }
  sys.FindClose(listing);
  if (fault != Fault::None) found.reset();
  return fault;
}

Fault OpenFile(const Directory& in, const std::string& name, Mode mode, File& out,
               const EntryLook*) {
  out = File{};
  const bool text = mode == Mode::ReadText;
  // A new file is made where its name lies, a link there taken for the
  // entry it is; any other open follows links as a lookup does.
  WalkEnd end;
  if (const Fault fault = Walk(in, WideOfCp437(name), mode != Mode::Create, end);
      fault != Fault::None) {
    return fault;
  }
  if (end.leaf.empty()) return NotADiskFile();  // the path names a directory
  const bool device = IsWindowsDeviceName(end.leaf);
  // A device is never opened: a printer port or the console could block or
  // take the bytes meant for a file.  A text may come from one (NUL, the
  // console), opened by the device's own name, as Windows finds it anywhere.
  if (device && !text) return NotADiskFile();
  const std::wstring path = device ? end.leaf : PathIn(end.where, std::wstring_view(end.leaf));
  // Nor is a directory or a device under a name of its own: looked at by the
  // walk, and on the open handle again.
  if (mode != Mode::Create && end.attributes != INVALID_FILE_ATTRIBUTES &&
      ((end.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
       ((end.attributes & FILE_ATTRIBUTE_DEVICE) != 0 && !text))) {
    return NotADiskFile();
  }
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::ReadWrite: break;
    case Mode::WriteOnly: access = GENERIC_WRITE; break;
    case Mode::ReadOnly:
    case Mode::ReadText: access = GENERIC_READ; break;
    case Mode::Create: disposition = CREATE_NEW; break;
  }
  // In a directory others can write, a link put in place of the file after
  // the walk is opened as itself, and refused below, not followed.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (end.where.others_write ? FILE_FLAG_OPEN_REPARSE_POINT : 0u);
  DWORD waited_ms = 0;
  DWORD pause_ms = 1;
  for (;;) {
    // Others may open the file too while it is open here; a lock, not the
    // share mode, keeps a reader from a record half written.
    const HANDLE handle = host::OffStandardStreams(
        sys.CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        disposition, flags, nullptr));
    if (handle != INVALID_HANDLE_VALUE) {
      if (const Fault fault = JudgeOpenFile(handle, end.where, end.leaf, text);
          fault != Fault::None) {
        CloseKeepingError(handle);
        return fault;
      }
      out.value = reinterpret_cast<std::intptr_t>(handle);
      return Fault::None;
    }
    const Fault fault = LastFault();
    // A program that holds the file with a mode that denies this access is
    // waited for, as a lock is.
    if (fault != Fault::Sharing || !PauseBeforeRetry(waited_ms, pause_ms, kSharingWaitMs)) {
      return fault;
    }
  }
}

Fault StatusOf(const Directory& directory, FileStatus& status) {
  status = FileStatus{};
  // Windows keeps no owning user of this kind: the attributes alone.
  const DWORD attributes = sys.GetFileAttributesW(WideOfUtf8(directory.path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastFault();
  status.permissions = attributes;
  return Fault::None;
}

Fault MayReplace(const Directory&, const std::string&) {
  // The identity is kept on Windows: whose a file is decides nothing here.
  return Fault::None;
}

void UnlockWholeFile(File f) {
  OVERLAPPED from_start{};
  sys.UnlockFileEx(HandleOf(f), 0, MAXDWORD, MAXDWORD, &from_start);
}

Fault LockWholeFile(File f, bool exclusive, int wait_ms) {
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0u);
  const DWORD limit_ms = wait_ms > 0 ? static_cast<DWORD>(wait_ms) : 0u;
  DWORD waited_ms = 0;
  DWORD pause_ms = 1;
  for (;;) {
    // Every byte the file has or may ever have, from offset 0.
    OVERLAPPED from_start{};
    if (sys.LockFileEx(HandleOf(f), flags, 0, MAXDWORD, MAXDWORD, &from_start)) return Fault::None;
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
      return Fault(Fault::NoLocks, WordsOf(error));
    }
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION &&
        error != ERROR_IO_PENDING) {
      return FaultOf(error);
    }
    if (!PauseBeforeRetry(waited_ms, pause_ms, limit_ms)) return FaultOf(ERROR_LOCK_VIOLATION);
  }
}

namespace {

/// The handle HoldLocked keeps, for its console handler, which runs on a
/// thread of its own: whichever of the two takes it out closes it.
std::atomic<HANDLE> g_held{nullptr};

/// Ctrl+C, Ctrl+Break, the console's closing: the file is closed, and the
/// lock with it, before the program ends with the code of Ctrl+C.
BOOL WINAPI LetGoByControl(DWORD) {
  if (const HANDLE handle = g_held.exchange(nullptr)) {
    OVERLAPPED from_start{};
    sys.UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &from_start);
    sys.CloseHandle(handle);
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace

Fault HoldLocked(File f, int seconds) {
  g_held = HandleOf(f);
  const bool caught = sys.SetConsoleCtrlHandler(LetGoByControl, TRUE) != FALSE;
  sys.Sleep(static_cast<DWORD>(seconds) * 1000u);
  if (!g_held.exchange(nullptr)) {
    // The console's handler has the file and ends the program meanwhile.
    for (;;) sys.Sleep(INFINITE);
  }
  if (caught) sys.SetConsoleCtrlHandler(LetGoByControl, FALSE);
  return Fault::None;
}

Fault ReadAt(File f, std::uint8_t* buffer, std::size_t size, std::int64_t offset,
             std::size_t& got) {
  got = 0;
  while (got < size) {
    const std::uint64_t at = static_cast<std::uint64_t>(offset) + got;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
    DWORD read = 0;
    if (!sys.ReadFile(HandleOf(f), buffer + got, ask, &read, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return LastFault();
    }
    if (read == 0) break;
    got += read;
  }
  return Fault::None;
}

namespace {

/// Writes at `position` in one write: an offset, or both halves 0xFFFFFFFF
/// for the end of the file as its file system finds it at the write.
Fault WriteOnce(File f, const std::uint8_t* buffer, std::size_t size, OVERLAPPED& position,
                std::size_t& put) {
  put = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD written = 0;
  const BOOL ok = sys.WriteFile(HandleOf(f), buffer, ask, &written, &position);
  put = written;
  if (ok) return Fault::None;
  const DWORD error = GetLastError();
  // Part of the bytes stored before the disk filled up is a short write,
  // which the caller takes back.
  if ((error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) && written > 0) {
    return Fault::None;
  }
  // A file opened for reading only on a write-protected disk: the refusal is
  // the disk's, not the file's.
  if (error == ERROR_ACCESS_DENIED && OnReadOnlyVolume(HandleOf(f))) {
    return FaultOf(ERROR_WRITE_PROTECT);
  }
  return FaultOf(error);
}

}  // namespace

Fault WriteAt(File f, const std::uint8_t* buffer, std::size_t size, std::int64_t offset,
              std::size_t& put) {
  const auto at = static_cast<std::uint64_t>(offset);
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(at >> 32);
  return WriteOnce(f, buffer, size, position, put);
}

Fault Append(const Directory&, const std::string&, const EntryLook*, File f,
             const std::uint8_t* buffer, std::size_t size, std::size_t& put) {
  // Both halves of the offset 0xFFFFFFFF: the write goes to the end of the
  // file (FILE_WRITE_TO_END_OF_FILE), as through a handle opened with
  // FILE_APPEND_DATA alone, on the handle the lock is held on; a client of
  // a share hands it to the server as such, which appends at the end it
  // has.  The handle is the slot's own, opened with GENERIC_WRITE, which
  // holds FILE_APPEND_DATA.
  OVERLAPPED position{};
  position.Offset = 0xFFFFFFFFu;
  position.OffsetHigh = 0xFFFFFFFFu;
  return WriteOnce(f, buffer, size, position, put);
}

Fault Truncate(File f, std::int64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  if (!sys.SetFileInformationByHandle(HandleOf(f), FileEndOfFileInfo, &end, sizeof end)) {
    return LastFault();
  }
  return Fault::None;
}

Fault SizeOf(File f, std::int64_t& size) {
  LARGE_INTEGER length{};
  if (!sys.GetFileSizeEx(HandleOf(f), &length)) {
    size = -1;
    return LastFault();
  }
  size = length.QuadPart;
  return Fault::None;
}

Fault StatusOf(File f, FileStatus& status) {
  status = FileStatus{};
  const HANDLE handle = HandleOf(f);
  SetLastError(ERROR_SUCCESS);
  const DWORD type = sys.GetFileType(handle);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != ERROR_SUCCESS) return LastFault();
  // A pipe, the console or a device has no identity of a disk file.
  if (type != FILE_TYPE_DISK) return Fault::None;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!sys.GetFileInformationByHandle(handle, &information)) return LastFault();
  status.volume = information.dwVolumeSerialNumber;
  status.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                 information.nFileIndexLow;
  status.size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
  status.permissions = information.dwFileAttributes;
  status.links = information.nNumberOfLinks;
  status.regular = (information.dwFileAttributes &
                    (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  return Fault::None;
}

Fault ReadNext(File f, std::uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD read = 0;
  if (!sys.ReadFile(HandleOf(f), buffer, ask, &read, nullptr)) {
    // A pipe whose writer has gone has ended.
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return Fault::None;
    return FaultOf(error);
  }
  got = read;
  return Fault::None;
}

File StandardInput() {
  return File{reinterpret_cast<std::intptr_t>(sys.GetStdHandle(STD_INPUT_HANDLE))};
}

std::uint32_t NewFilePermissions(std::uint32_t) { return 0; }

Fault CreateHiddenFile(const Directory& in, const std::string& beside, std::uint32_t permissions,
                       std::optional<std::uint32_t>, File& out, std::string& name) {
  out = kNoFile;
  name.clear();
  // A name of its own beside the entry, in the same directory, so that its
  // move over the entry stays on one disk.  The tag differs between
  // processes and between tries; a name taken already is tried again with
  // the next.
  std::uint32_t tag = GetTickCount() ^ (GetCurrentProcessId() << 16);
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt, tag += 7919) {
    const std::string candidate = HiddenNameBeside(beside, tag);
    if (candidate.size() > kLongestEntryName) return FaultOf(ERROR_FILENAME_EXCED_RANGE);
    const std::wstring path = PathIn(in, candidate);
    // Hidden from the folder's listing while it has this name; the
    // permissions (the attributes) are its own once it takes the entry's.
    // Nobody else reads or writes it meanwhile, but it may be moved or
    // removed while it is open.
    const HANDLE handle =
        host::OffStandardStreams(sys.CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                 FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                                 FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (handle != INVALID_HANDLE_VALUE) {
      g_hidden_files[path] = permissions;
      out.value = reinterpret_cast<std::intptr_t>(handle);
      name = candidate;
      return Fault::None;
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return FaultOf(error);
}

Fault RenameEntry(const Directory& in, const std::string& from, const std::string& to) {
  const std::wstring source = PathIn(in, from);
  const std::wstring target = PathIn(in, to);
  // A hidden file made here takes its own attributes with the entry's name,
  // or none (FILE_ATTRIBUTE_NORMAL) but the archive mark Windows gives.
  const auto hidden = g_hidden_files.find(source);
  if (hidden != g_hidden_files.end() &&
      !sys.SetFileAttributesW(source.c_str(),
                              hidden->second != 0 ? hidden->second : FILE_ATTRIBUTE_NORMAL)) {
    return LastFault();
  }
  // Windows moves nothing over a read-only file: the old one is made
  // writable for the move, and read-only again when the move fails.
  const DWORD old = sys.GetFileAttributesW(target.c_str());
  const bool read_only = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only &&
      !sys.SetFileAttributesW(target.c_str(), old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    return LastFault();
  }
  if (!sys.MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = GetLastError();
    if (read_only) sys.SetFileAttributesW(target.c_str(), old);
    return FaultOf(error);
  }
  if (hidden != g_hidden_files.end()) g_hidden_files.erase(hidden);
  return Fault::None;
}

Fault RemoveEntry(const Directory& in, const std::string& name) {
  const std::wstring path = PathIn(in, name);
  if (!sys.DeleteFileW(path.c_str())) {
    const DWORD error = GetLastError();
    // Windows removes no read-only file, which a directory's writer may
    // remove elsewhere: the mark goes first, and comes back when the file
    // still stays.
    const DWORD attributes =
        error == ERROR_ACCESS_DENIED ? sys.GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
      return FaultOf(error);
    }
    if (!sys.SetFileAttributesW(path.c_str(),
                                attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
      return FaultOf(error);
    }
    if (!sys.DeleteFileW(path.c_str())) {
      const Fault fault = LastFault();
      sys.SetFileAttributesW(path.c_str(), attributes);
      return fault;
    }
  }
  g_hidden_files.erase(path);
  return Fault::None;
}

Fault SyncFile(File f) {
  return sys.FlushFileBuffers(HandleOf(f)) ? Fault() : LastFault();
}

// Windows keeps a directory's entries as the moves and removals leave them;
// it has no call to make them last.
Fault SyncDirectory(const Directory&) { return Fault::None; }

Fault Close(File& file) {
  if (!IsOpen(file)) return Fault::None;
  const HANDLE handle = HandleOf(file);
  file = kNoFile;
  // The lock goes at once, not whenever Windows gets round to it after the
  // close; a file never locked just says so.
  OVERLAPPED from_start{};
  sys.UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &from_start);
  return sys.CloseHandle(handle) ? Fault() : LastFault();
}

void Close(Directory& directory) { directory = Directory{}; }

Fault RootMayWriteIn(const Directory&) {
  // No superuser here: every run acts as the user who started it, and
  // a directory is judged by its access list.
  return Fault::None;
}

std::string RenameFixes(const std::string& shown) {
  return "take the others' write away from " + shown;
}

}  // namespace host

#include "common/run_error.h"

#include <algorithm>
#include <cstring>

namespace {

/// The 16-bit FNV-1a fold of a source file's base name, so that the segment
/// word does not depend on where the tree was built.
std::uint16_t SegmentOf(const char* file) {
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  std::uint32_t hash = 2166136261u;
  for (const char* p = base; *p; ++p) {
    hash ^= static_cast<unsigned char>(*p);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

}  // namespace

RunError FailureAt(Failure failure, RaisePlace place) {
  return RunError{NumberOf(failure), SegmentOf(place.file_name()),
                  static_cast<std::uint16_t>(place.line())};
}

void Raise(Failure failure, RaisePlace place) { throw FailureAt(failure, place); }

void Raise(Failure failure, std::string_view words, RaisePlace place) {
  RunError error = FailureAt(failure, place);
  const std::size_t kept = std::min(words.size(), sizeof error.words - 1);
  std::memcpy(error.words, words.data(), kept);
  error.words[kept] = '\0';
  throw error;
}

const char* MessageOf(int number) {
  switch (static_cast<Failure>(number)) {
    case Failure::FileNotFound: return "File not found";
    case Failure::IllegalFunctionCall: return "Illegal function call";
    case Failure::Overflow: return "Overflow";
    case Failure::InsufficientMemory: return "Insufficient memory";
    case Failure::TypeMismatch: return "Type mismatch";
    case Failure::DeviceTimeout: return "Device timeout";
    case Failure::DeviceFault: return "Device fault";
    case Failure::OutOfPaper: return "Out of paper";
    case Failure::BadFileNameOrNumber: return "Bad file name or number";
    case Failure::BadFileMode: return "Bad file mode";
    case Failure::DeviceIoError: return "Device I/O error";
    case Failure::DiskFull: return "Disk full";
    case Failure::BadRecordNumber: return "Bad record number";
    case Failure::BadFileName: return "Bad file name";
    case Failure::TooManyFiles: return "Too many files";
    case Failure::DeviceUnavailable: return "Device unavailable";
    case Failure::PermissionDenied: return "Permission denied";
    case Failure::DiskNotReady: return "Disk not ready";
    case Failure::DiskMediaError: return "Disk-media error";
    case Failure::PathFileAccessError: return "Path/File access error";
    case Failure::PathNotFound: return "Path not found";
    case Failure::DiskReadError: return "Disk read error";
    case Failure::Unprintable: break;
  }
  return "Unprintable error";
}

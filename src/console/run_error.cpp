/*
 * Maps plain failure numbers to messages and throws a RunError with an address made from the
 * caller's file and line. Raise builds the address through SegmentOf; MessageOf is a separate
 * lookup that needs only the number.
 */
#include "console/run_error.h"

#include <cstring>

namespace {

/// The 16-bit FNV-1a fold of a source file's base name, so that the segment
/// word does not depend on where the tree was built.
std::uint16_t SegmentOf(const char* file) {
  const char* base = std::strrchr(file, '/');
  base = base ? base + 1 : file;
  std::uint32_t hash = 2166136261u;
  for (const char* p = base; *p; ++p) {
    // The cast keeps a byte above 0x7F from being sign-extended into the upper bits of the hash.
    hash ^= static_cast<unsigned char>(*p);
    hash *= 16777619u;
  }
  return static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFF));
}

}  // namespace

void Raise(int number, const char* file, int line) {
  // The line keeps its low 16 bits: 70000 becomes 4464.
  throw RunError{number, SegmentOf(file), static_cast<std::uint16_t>(line)};
}

const char* MessageOf(int number) {
  switch (number) {
    case 5: return "Illegal function call";
    case 6: return "Overflow";
    case 13: return "Type mismatch";
    case 24: return "Device timeout";
    case 25: return "Device fault";
    case 27: return "Out of paper";
    case 52: return "Bad file name or number";
    case 54: return "Bad file mode";
    case 57: return "Device I/O error";
    case 61: return "Disk full";
    case 63: return "Bad record number";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    // Numbers such as 0 or 255 end here, so the result is never null.
    default: return "Unprintable error";
  }
}

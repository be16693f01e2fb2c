#pragma once
// Windows only: the wide path of a directory's entry whose name is in code
// page 437, as the file slot spells names, for the looks of check.
#include <cstdint>
#include <string>

#include "common/cp437.h"
#include "platform/host_file.h"
#include "platform/wide_text-win32.h"

/// The wide path of the entry `name` (code page 437) of `directory`; for
/// ".", the directory's own path with a separator at its end.
inline std::wstring PathOf(const host::Directory& directory, const std::string& name) {
  std::wstring path = WideOfUtf8(directory.path);
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  if (name == ".") return path;
  // Each code as the glyph the PC shows for it, as the file slot names files.
  for (char code : name) path += WideOfUtf8(Cp437Glyph(static_cast<std::uint8_t>(code)));
  return path;
}

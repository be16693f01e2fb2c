// The DOS name rules over any name: a device, or path parts that the host can
// open as they stand, or one of the failures the rules give.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/dos_name.h"
#include "fuzz_check.h"

namespace {

bool HasTrailingBlank(std::string_view text) { return !text.empty() && text.back() == ' '; }

/// The file's own name keeps to 8.3: one dot at most, up to eight characters
/// before it (".DAT" has none) and one to three after it, no blank at the end
/// of either.
void CheckFilePart(std::string_view part) {
  if (part == "." || part == "..") return;
  const std::size_t dot = part.find('.');
  const std::string_view base = part.substr(0, dot);
  Check(base.size() <= 8, "the file's base name is longer than 8");
  Check(!HasTrailingBlank(base), "the file's base name ends in a blank");
  if (dot == std::string_view::npos) return;
  const std::string_view extension = part.substr(dot + 1);
  Check(extension.find('.') == std::string_view::npos, "the file's name holds two dots");
  Check(!extension.empty() && extension.size() <= 3, "the file's extension is not 1 to 3 long");
  Check(!HasTrailingBlank(extension), "the file's extension ends in a blank");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  DosName parsed;
  try {
    parsed = ParseDosName(name);
  } catch (const RunError& error) {
    CheckRaised(error, {Failure::BadFileNameOrNumber, Failure::BadFileMode,
                        Failure::BadFileName, Failure::DeviceUnavailable});
    return 0;
  }
  Check(!name.empty(), "an empty name passed");
  if (parsed.device) {
    Check(parsed.parts.empty(), "a device has path parts");
    return 0;
  }
  Check(!parsed.parts.empty(), "a file name gave no parts");
  Check(parsed.from_root == (name.front() == '/' || name.front() == '\\'),
        "from the root without a leading separator, or the other way round");
  for (const std::string& part : parsed.parts) {
    Check(!part.empty(), "an empty path part");
    for (char ch : part) {
      // Each part goes to the host as a C string and a single name.
      Check(ch != '\0', "a NUL in a path part");
      Check(ch != '/' && ch != '\\', "a separator in a path part");
      Check(static_cast<unsigned char>(ch) >= 0x20, "a control character in a path part");
    }
  }
  CheckFilePart(parsed.parts.back());
  return 0;
}

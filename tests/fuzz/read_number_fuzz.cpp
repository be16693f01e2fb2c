// ReadNumber over any text: it gives a finite number or fails with TypeMismatch
// or Overflow, and nothing after a NUL changes what it reads.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "driver/read_number.h"
#include "fuzz_check.h"

namespace {

/// The value read, or the failure number (0 when none).
struct Outcome {
  double value = 0.0;
  int failure = 0;
};

Outcome Read(std::string_view text) {
  try {
    return {ReadNumber(text), 0};
  } catch (const RunError& error) {
    CheckRaised(error, {Failure::TypeMismatch, Failure::Overflow});
    return {0.0, error.number};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Outcome whole = Read(text);
  if (whole.failure == 0) Check(std::isfinite(whole.value), "a number read is not finite");

  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) {
    const Outcome before = Read(text.substr(0, nul));
    Check(before.failure == whole.failure, "bytes after a NUL change the failure");
    Check(std::memcmp(&before.value, &whole.value, sizeof whole.value) == 0,
          "bytes after a NUL change the number");
  }
  return 0;
}

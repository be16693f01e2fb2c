// The player scan over any twdata.dat contents: a count of 1 to 260, or 63
// once the scan runs past block 260; and nothing behind the block that ended
// the scan changes its outcome.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "files/player_count.h"
#include "fuzz_check.h"

namespace {

/// Bytes up to the end of name block n.
constexpr std::size_t ThroughBlock(std::size_t n) { return 126 * n + 42; }

/// The count, or minus the failure number.
int Scan(std::span<const std::uint8_t> contents) {
  try {
    return CountPlayersIn(contents);
  } catch (const RunError& error) {
    CheckRaised(error, {Failure::BadRecordNumber});
    return -error.number;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> contents(data, size);
  const int outcome = Scan(contents);
  if (outcome < 0) {
    Check(size >= ThroughBlock(260), "63 before the scan could pass block 260");
  } else {
    // 260 when block 260 comes back short: the block just counted is the last.
    Check(outcome >= 1 && outcome <= 260, "a player count outside 1 to 260");
  }
  // The scan has looked at block count + 1 at most (block 260 when it fails).
  const std::size_t looked_at = outcome < 0 ? 260 : static_cast<std::size_t>(outcome) + 1;
  const std::size_t cut = std::min(size, ThroughBlock(looked_at));
  Check(Scan(contents.first(cut)) == outcome, "bytes behind the scan change its outcome");
  return 0;
}

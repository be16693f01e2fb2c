#include "files/player_count.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/run_error.h"

namespace {

constexpr char kStopText[] = "Player Record";
constexpr std::size_t kStopLength = sizeof kStopText - 1;
constexpr std::size_t kNameWidth = 41;

/// The bytes of twdata.dat up to the end of block 260, the last block whose
/// position fits in 16 bits.
constexpr std::int64_t kScanReach = 126 * 260 + 42;

}  // namespace

bool EndsScan(const NameBlock& block) {
  const std::size_t length = std::min<std::size_t>(block[0], kNameWidth);
  // An empty name is a leading part of any text.
  return length <= kStopLength && std::memcmp(block.data() + 1, kStopText, length) == 0;
}

std::int16_t BlockPosition(std::int16_t n) {
  // The position is a 16-bit number: from block 261 on it wraps below 1.
  return static_cast<std::int16_t>(126 * n + 1);
}

namespace {

/// The scan of ListPlayers; the names are kept only where they are asked
/// for, so that a count makes no text of each player.
PlayerList ScanPlayers(std::span<const std::uint8_t> contents, bool keep_names) {
  // The count is always one less than the block number: a block that stops
  // the scan is not counted, and after a short read the block just counted
  // is the last.
  PlayerList list;
  std::int16_t n = 2;
  bool short_read = false;
  while (!short_read) {
    // The file slot's rules for a read: no position below 1, bytes past the
    // end read as zero.
    const std::int16_t position = BlockPosition(n);
    if (position < 1) Raise(Failure::BadRecordNumber);
    const auto offset = static_cast<std::size_t>(position - 1);
    NameBlock block{};
    std::size_t available = 0;
    if (offset < contents.size()) {
      available = std::min(block.size(), contents.size() - offset);
      std::copy_n(contents.begin() + static_cast<std::ptrdiff_t>(offset), available,
                  block.begin());
    }
    short_read = available < block.size();
    const bool ends = EndsScan(block);
    if (keep_names) {
      const std::size_t length = std::min<std::size_t>(block[0], kNameWidth);
      std::string name(block.begin() + 1,
                       block.begin() + 1 + static_cast<std::ptrdiff_t>(length));
      if (ends) {
        list.stop_name = std::move(name);
      } else {
        list.names.push_back(std::move(name));
      }
    }
    if (ends) break;
    ++n;
  }
  list.count = static_cast<std::int16_t>(n - 1);
  list.short_read = short_read;
  return list;
}

/// Everything of the file open in the slot that the scan can reach, in
/// one read, as (bytes, length).
std::pair<std::unique_ptr<std::uint8_t[]>, std::size_t> ReadReach(DataFile& slot) {
  // Everything the scan can reach comes in one read rather than one read per
  // player: a run holds the file shared meanwhile, so the scan sees what a
  // read of each block would have seen.  The read is made also for an empty file,
  // as the first block's read would be, so that a file that cannot be read
  // fails here.
  const auto length =
      static_cast<std::size_t>(std::min<std::int64_t>(Length(slot), kScanReach));
  // The bytes the file has up to the reach; the rest would read as zeros.
  // A file that grows meanwhile is read only as far as it was.
  // The read gives zeros for what the file no longer has, so the buffer
  // needs none of its own: its pages past the file's end are never touched.
  const std::size_t size = std::max<std::size_t>(length, 1);
  std::unique_ptr<std::uint8_t[]> contents(new std::uint8_t[size]);
  Read(slot, 1, contents.get(), size);
  return {std::move(contents), length};
}

}  // namespace

PlayerList ListPlayers(std::span<const std::uint8_t> contents) {
  return ScanPlayers(contents, true);
}

std::int16_t CountPlayersIn(std::span<const std::uint8_t> contents) {
  return ScanPlayers(contents, false).count;
}

PlayerList ReadPlayerList(DataFile& slot) {
  const auto [contents, length] = ReadReach(slot);
  return ListPlayers({contents.get(), length});
}

PlayerList OpenPlayerList(DataFile& slot) {
  Open(slot, "twdata.dat", 1, Sharing::Shared, Missing::Fail);
  return ReadPlayerList(slot);
}

std::int16_t CountPlayers(DataFile& slot) {
  Open(slot, "twdata.dat", 1, Sharing::Shared, Missing::Fail);
  const auto [contents, length] = ReadReach(slot);
  return CountPlayersIn({contents.get(), length});
}

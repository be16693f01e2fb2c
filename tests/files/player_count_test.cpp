#include "files/player_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_error.h"

namespace {

/// A name block to be placed into a file: its block number, length byte and
/// stored name characters.
struct Block {
  int n;
  int length;
  std::string name;
};

/// A twdata.dat of `size` bytes, filled with 'x' outside the given blocks so
/// that nothing but the blocks can end the scan.
std::vector<std::uint8_t> File(std::size_t size, const std::vector<Block>& blocks) {
  std::vector<std::uint8_t> file(size, 'x');
  for (const Block& b : blocks) {
    std::vector<std::uint8_t> bytes(42, 0);
    bytes[0] = static_cast<std::uint8_t>(b.length);
    std::copy(b.name.begin(), b.name.end(), bytes.begin() + 1);
    const auto start = static_cast<std::size_t>(126 * b.n);
    for (std::size_t i = 0; i < bytes.size() && start + i < size; ++i) file[start + i] = bytes[i];
  }
  return file;
}

/// Blocks 2 to `last` all named "X".
std::vector<Block> Named(int last) {
  std::vector<Block> blocks;
  for (int n = 2; n <= last; ++n) blocks.push_back({n, 1, "X"});
  return blocks;
}

const std::vector<Block> kThreeNames = {{2, 5, "Alpha"}, {3, 5, "Bravo"}, {4, 7, "Charlie"}};

/// A file and the player count it gives.
struct CountCase {
  const char* what;
  std::vector<std::uint8_t> file;
  int count;
};

TEST(CountPlayersIn, CountsNameBlocksUpToTheEnd) {
  const CountCase kCases[] = {
      {"empty file", {}, 1},
      {"no longer than 252 bytes", File(252, {}), 1},
      {"block 2 is the stop entry", File(1000, {{2, 13, "Player Record"}}), 1},
      {"block 5 is a leading part of the stop text",
       File(1000, {{2, 5, "Alpha"}, {3, 5, "Bravo"}, {4, 7, "Charlie"}, {5, 6, "Player"}}), 4},
      {"file ends exactly where block 5 begins", File(126 * 5, kThreeNames), 4},
      {"cut inside block 4 leaving a leading part",
       File(126 * 4 + 3, {{2, 5, "Alpha"}, {3, 5, "Bravo"}, {4, 2, "Pl"}}), 3},
      {"cut inside block 4 leaving another name",
       File(126 * 4 + 3, {{2, 5, "Alpha"}, {3, 5, "Bravo"}, {4, 5, "Player"}}), 4},
      {"length byte 0 in the middle",
       File(1000, {{2, 5, "Alpha"}, {3, 5, "Bravo"}, {4, 0, "Charlie"}, {5, 4, "Echo"}}), 3},
      {"length above 41 takes all 41 bytes",
       File(1000, {{2, 200, "Player Record"}, {3, 0, ""}}), 2},
      {"other letter case and inner parts do not stop",
       File(1000, {{2, 13, "PLAYER RECORD"}, {3, 6, "player"}, {4, 5, "layer"},
                   {5, 14, "Player Records"}, {6, 0, ""}}), 5},
      {"block 260 read short", File(126 * 260 + 41, Named(260)), 260},
  };
  for (const CountCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CountPlayersIn(c.file), c.count);
    // The listing, which keeps the names the count does not, counts alike.
    const PlayerList list = ListPlayers(c.file);
    EXPECT_EQ(list.count, c.count);
    EXPECT_EQ(list.names.size(), static_cast<std::size_t>(c.count - 1));
  }
}

TEST(CountPlayersIn, FailsWhenTheScanRunsPastBlock260) {
  const std::vector<std::uint8_t> file = File(126 * 260 + 42, Named(260));
  try {
    CountPlayersIn(file);
    ADD_FAILURE() << "no failure";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, NumberOf(Failure::BadRecordNumber));
  }
}

TEST(ListPlayers, GivesEachCountedNameAndWhereTheScanStopped) {
  const PlayerList stopped =
      ListPlayers(File(1000, {{2, 5, "Alpha"}, {3, 45, "Bravo"}, {4, 2, "Pl"}, {5, 5, "Delta"}}));
  EXPECT_EQ(stopped.count, 3);
  ASSERT_EQ(stopped.names.size(), 2u);
  EXPECT_EQ(stopped.names[0], "Alpha");
  // A length above 41 takes the whole field, its zero bytes included.
  EXPECT_EQ(stopped.names[1], "Bravo" + std::string(36, '\0'));
  EXPECT_EQ(stopped.stop_name, "Pl");
  EXPECT_FALSE(stopped.short_read);

  // Name bytes are kept as stored, zero bytes and codes included.
  const PlayerList codes = ListPlayers(File(126 * 3, {{2, 4, std::string("\x1b\0\xff!", 4)}}));
  EXPECT_EQ(codes.count, 2);
  EXPECT_EQ(codes.names, std::vector<std::string>{std::string("\x1b\0\xff!", 4)});
  EXPECT_EQ(codes.stop_name, "");  // block 3 lies past the end: an empty name
  EXPECT_TRUE(codes.short_read);

  // A block cut short after its name is counted, and the scan ends there.
  const PlayerList cut = ListPlayers(File(126 * 3 + 20, {{2, 5, "Alpha"}, {3, 5, "Bravo"}}));
  EXPECT_EQ(cut.count, 3);
  EXPECT_EQ(cut.names.size(), 2u);
  EXPECT_FALSE(cut.stop_name.has_value());
  EXPECT_TRUE(cut.short_read);

  for (const auto& file : {std::vector<std::uint8_t>{}, File(1000, {{2, 13, "Player Record"}})}) {
    const PlayerList none = ListPlayers(file);
    EXPECT_EQ(none.count, 1);
    EXPECT_TRUE(none.names.empty());
  }
}

TEST(BlockPosition, WrapsInSixteenBits) {
  EXPECT_EQ(BlockPosition(2), 253);
  EXPECT_EQ(BlockPosition(260), 32761);
  EXPECT_EQ(BlockPosition(261), -32649);  // 32887 wrapped
}

}  // namespace

#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/data_file.h"

/// The 42-byte name block at the head of each 126-byte player stride.
using NameBlock = std::array<std::uint8_t, 42>;

/// True when the name in a block ends the scan: empty, or a leading part of
/// "Player Record".
bool EndsScan(const NameBlock& block);

/// The 1-based byte position of block n in 16 bits; block 261 and beyond wrap
/// below 1.
std::int16_t BlockPosition(std::int16_t n);

/// What the scan of twdata.dat's name blocks finds: the PlayerCount, the name
/// of every player it counted, and where it stopped.
struct PlayerList {
  std::int16_t count = 1;
  std::vector<std::string> names;  ///< names[i] is player i + 2's, byte for byte as stored
  /// The name that ended the scan (empty, or a leading part of "Player
  /// Record"), in the block after the last counted; nothing when the scan
  /// ended after a short read of a counted block.
  std::optional<std::string> stop_name;
  bool short_read = false;         ///< the last block read reached past the file's end
};

/// Scans the name blocks of a twdata.dat held in memory (every byte of it
/// that the scan can reach), with the same rules as CountPlayers.
PlayerList ListPlayers(std::span<const std::uint8_t> contents);

/// The PlayerCount of a twdata.dat held in memory, as ListPlayers gives it.
std::int16_t CountPlayersIn(std::span<const std::uint8_t> contents);

/// Reads the name blocks of the twdata.dat open in the slot, in one read, and
/// scans them.
PlayerList ReadPlayerList(DataFile& slot);

/// Opens twdata.dat in the slot as a run does and scans its name blocks;
/// the file stays open.  A missing twdata.dat fails with FileNotFound.
PlayerList OpenPlayerList(DataFile& slot);

/// Opens twdata.dat in the slot, scans its name blocks and gives the
/// PlayerCount (at least 1); the file stays open.  A missing twdata.dat fails
/// with FileNotFound.
std::int16_t CountPlayers(DataFile& slot);

#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "files/data_file.h"

/// The 42-byte name block at the head of each 126-byte player stride.
using NameBlock = std::array<std::uint8_t, 42>;

/// True when the name in a block ends the scan: empty, or a leading part of
/// "Player Record".
bool EndsScan(const NameBlock& block);

/// The 1-based byte position of block n in 16 bits; block 261 and beyond wrap
/// below 1.
std::int16_t BlockPosition(std::int16_t n);

/// Counts the players of a twdata.dat held in memory (every byte of it that
/// the scan can reach), with the same rules as CountPlayers.
std::int16_t CountPlayersIn(std::span<const std::uint8_t> contents);

/// Opens twdata.dat in the slot, scans its name blocks and gives the
/// PlayerCount (at least 1); the file stays open.  A missing twdata.dat fails
/// with FileNotFound.
std::int16_t CountPlayers(DataFile& slot);

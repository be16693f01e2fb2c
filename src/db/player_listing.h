#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "db/db_command_line.h"
#include "files/player_count.h"

/// The recipients a run picks among a PlayerCount, in words: "players 2 to
/// 9", or "always player 2".
std::string RecipientRange(std::int16_t count);

/// The senders F:-4 picks among a PlayerCount, in words: "0 to 9", or
/// "always 0".
std::string RandomSenderRange(std::int16_t count);

/// The listing of the players a scan of `name` found: each player's number,
/// the one F: takes, and name (code page 437 shown in UTF-8, so that no code
/// reaches the terminal as a control), then the player count, the recipients
/// a run picks, the senders F:-4 picks and where the list ends.
std::string PlayerListing(const PlayerList& players, std::string_view name);

/// oskiver-db players [TWDATA]: reads the player file as a run does and
/// shows the listing; gives the exit code.
int ShowPlayers(const DbInvocation& invocation);

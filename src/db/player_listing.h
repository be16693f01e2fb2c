#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_command_line.h"
#include "db/db_files.h"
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

/// The listing as one JSON document (players --json): "format" 1, the file,
/// each player's number and name, the player count, the first and last
/// recipient a run picks and sender F:-4 picks, and where the list ends.
std::string PlayerListingJson(const PlayerList& players, std::string_view name);

/// The name of player `number` as the listing shows it (code page 437 in
/// UTF-8); nothing for a number the list has no name for (0, 1, beyond the
/// last player).
std::optional<std::string> ShownPlayerName(const PlayerList& players, int number);

/// Reads the player file open in `file` as a run reads it, held shared while
/// it is read, and closes it; `shown` names it in the error.  Gives the error
/// in words, or an empty text.
std::string ReadPlayerFile(RecordInput& file, const std::string& shown, PlayerList& players);

/// Finds twdata.dat in any letter case in the directory of `path` (the
/// current one for a bare name) and reads it as ReadPlayerFile does; `name`
/// is the entry found.  Without one, `missing` is set and the error says so.
std::string ReadPlayersBeside(const std::string& path, PlayerList& players, bool& missing,
                              std::string& name);

/// oskiver-db players [TWDATA]: reads the player file as a run does and
/// shows the listing; gives the exit code.
int ShowPlayers(const DbInvocation& invocation);

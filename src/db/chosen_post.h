#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_command_line.h"
#include "files/message_database.h"
#include "files/player_count.h"

/// A text typed for a post, made into a message as build makes one, or why
/// it cannot be one.
struct ChosenText {
  MessageText message{};  ///< code page 437 codes filled with blanks
  std::string refusal;    ///< empty when the text is a message
};

/// Makes a UTF-8 text a message: converted to code page 437, the blanks at
/// its end dropped, at most 160 characters, filled with blanks.  A text left
/// empty, one longer than a message and one with a character that code page
/// 437 cannot hold are refused.
ChosenText MakeChosenText(std::string_view text);

/// Why `recipient` is not one a post can go to, or an empty text: the
/// players listed, 2 to PlayerCount (player 2 also where none is named, as a
/// run posts to him).
std::string RecipientRefusal(int recipient, const PlayerList& players);

/// The recipients of post --to all: every player listed, 2 to PlayerCount,
/// in order; none where twdata.dat names no player.
std::vector<int> AllRecipients(const PlayerList& players);

/// Why `sender` is not a player of the game, or an empty text: the players
/// are 1 (counted, its name never read) to PlayerCount.
std::string SenderRefusal(int sender, const PlayerList& players);

/// A player as the result names him: the number, and the name twdata.dat
/// holds for him in brackets when it holds one.
std::string ShownPlayer(int number, const PlayerList& players);

/// The line that tells a post made: "post 12 to 4 (Dracona) from 2 (Ajax) on
/// 12-26-05 at 02:20:49", with the date and time as stored; without a
/// number, words that say twsmf.dat did not show where the record went.
std::string PostedLine(std::optional<std::int32_t> number, int recipient, int sender,
                       const PlayerList& players, const std::string& date_stamp,
                       const std::string& time_text);

/// oskiver-db post: appends the chosen text, or message K of the database,
/// to twsmf.dat of the current directory from one player to another (or to
/// every player listed, in one write),
/// through the run's file slot and with its rules; gives the exit code.
int PostChosenMessage(const DbInvocation& invocation);

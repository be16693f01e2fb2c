/*
 * Checks the words that list a game's players: the ranges a run picks from, the lines of numbers
 * and names, and the reason why the list ends. The listings are made from PlayerList values filled
 * in here, whose first name is player 2's.
 */
#include "db/player_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The pick goes up to one less than the count, and a recipient below 2 becomes 2. With 3 players
// the draws 0 to 2 all give player 2; with 4, draw 3 adds player 3.
TEST(RecipientRange, FollowsThePickFromTwoOn) {
  EXPECT_EQ(RecipientRange(1), "always player 2");
  EXPECT_EQ(RecipientRange(3), "always player 2");
  EXPECT_EQ(RecipientRange(4), "players 2 to 3");
  EXPECT_EQ(RecipientRange(11), "players 2 to 10");
  EXPECT_EQ(RandomSenderRange(1), "always 0");
  EXPECT_EQ(RandomSenderRange(11), "0 to 10");
}

TEST(PlayerListing, ShowsEachNumberAndNameAsGlyphs) {
  PlayerList players;
  players.count = 4;
  // The length 7 keeps the zero byte. Control codes come out as glyphs, so a name cannot send an
  // escape sequence to the terminal.
  players.names = {"Ajax", std::string("\x1b[2J\x07\0z", 7), "Lyra"};
  players.stop_name = "Player Record";
  EXPECT_EQ(PlayerListing(players, "twdata.dat"),
            "    2  Ajax\n"
            "    3  \u2190[2J\u2022 z\n"
            "    4  Lyra\n"
            "player count 4 in twdata.dat: the 3 players above and player 1, whose name a run "
            "does not read\n"
            "a run picks the recipient from players 2 to 3 (with F:3, never player 3)\n"
            "F:-4 picks the sender from 0 to 3\n"
            "the list ends at player 5: 'Player Record'\n");
}

TEST(PlayerListing, SaysWhereTheListEnds) {
  PlayerList players;
  players.count = 2;
  players.names = {"Ajax"};
  const struct {
    std::optional<std::string> stop;
    bool short_read;
    std::string end;
  } cases[] = {
      {"", false, "the list ends at player 3, whose name is empty"},
      {"", true, "the list ends with the file, at player 3"},
      {"Pl", false, "the list ends at player 3: 'Pl', a leading part of 'Player Record'"},
      {std::nullopt, true, "the list ends with the file, inside player 2's name"},
  };
  for (const auto& c : cases) {
    // Both fields are set anew for each case, since `players` is shared by them.
    players.stop_name = c.stop;
    players.short_read = c.short_read;
    const std::string listing = PlayerListing(players, "twdata.dat");
    EXPECT_NE(listing.find("\n" + c.end + "\n"), std::string::npos) << listing;
  }
  const PlayerList none;
  EXPECT_NE(PlayerListing(none, "T").find("player count 1 in T: no player's name and player 1"),
            std::string::npos);
  EXPECT_NE(PlayerListing(none, "T").find("always player 2, a player with no name in the file"),
            std::string::npos);
}

}  // namespace

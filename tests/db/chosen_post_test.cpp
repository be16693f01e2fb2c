#include "db/chosen_post.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

/// The players of a scan that counted `count`: names for players 2 to count.
PlayerList PlayersOf(std::int16_t count) {
  PlayerList players;
  players.count = count;
  for (int n = 2; n <= count; ++n) players.names.push_back("P" + std::to_string(n));
  return players;
}

std::string Text(const MessageText& message) { return {message.begin(), message.end()}; }

TEST(MakeChosenText, ConvertsDropsTheEndBlanksAndFills) {
  const ChosenText plain = MakeChosenText("  Tournament Friday at 8   ");
  EXPECT_EQ(plain.refusal, "");
  EXPECT_EQ(Text(plain.message), std::string("  Tournament Friday at 8") + std::string(136, ' '));

  // Code page 437's glyphs: e acute 130, one half 171, the smiling face 1.
  const ChosenText glyphs = MakeChosenText("Caf\u00e9 5\u00bd \u263a");
  EXPECT_EQ(Text(glyphs.message).substr(0, 9), "Caf\x82 5\xab \x01");

  // 160 characters fit whatever their bytes in UTF-8; blanks past them go.
  const ChosenText full = MakeChosenText(std::string(160, 'x') + "    ");
  EXPECT_EQ(full.refusal, "");
  EXPECT_EQ(Text(full.message), std::string(160, 'x'));
  std::string wide;
  for (int i = 0; i < 160; ++i) wide += "\u2591";  // three bytes each
  EXPECT_EQ(MakeChosenText(wide).refusal, "");
}

TEST(MakeChosenText, RefusesWhatIsNoMessage) {
  struct Case {
    std::string text;
    std::string refusal;
  };
  const Case cases[] = {
      {"", "the text is empty: there is nothing to post"},
      {"    ", "the text is empty: there is nothing to post"},
      {std::string(161, 'y'), "the text has 161 characters, a message holds at most 160"},
      {std::string(161, 'y') + "   ", "the text has 161 characters, a message holds at most 160"},
      {"5\u20ac", "the text: column 2: character U+20AC is not in code page 437"},
      {"a\tb", "the text: column 2: control character U+0009 is not text"},
      {"a\nb", "the text: column 2: control character U+000A is not text"},
      {"\xff", "the text: column 1: not UTF-8 text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeChosenText(c.text).refusal, c.refusal) << c.text;
  }
}

TEST(RecipientRefusal, AcceptsEveryPlayerListed) {
  // Player count 10: players 2 to 10 are listed, the last one too, though
  // a run never picks him.
  const PlayerList ten = PlayersOf(10);
  for (int n : {2, 5, 9, 10}) EXPECT_EQ(RecipientRefusal(n, ten), "") << n;
  for (int n : {0, 1, 11, 32767}) {
    EXPECT_EQ(RecipientRefusal(n, ten),
              "--to " + std::to_string(n) +
                  ": not a player oskiver-db players lists: the recipients are players 2 to 10 "
                  "(player count 10 in twdata.dat)");
  }
  // Two players or fewer: player 2 alone, named or not, as a run posts to him.
  for (const std::int16_t count : {std::int16_t{1}, std::int16_t{2}}) {
    EXPECT_EQ(RecipientRefusal(2, PlayersOf(count)), "") << count;
    EXPECT_EQ(RecipientRefusal(3, PlayersOf(count)),
              "--to 3: not a player oskiver-db players lists: the only recipient is player 2 "
              "(player count " + std::to_string(count) + " in twdata.dat)")
        << count;
  }
  EXPECT_EQ(RecipientRefusal(3, PlayersOf(3)), "");
  EXPECT_NE(RecipientRefusal(4, PlayersOf(3)), "");
}

TEST(AllRecipients, EveryPlayerListedInOrder) {
  EXPECT_EQ(AllRecipients(PlayersOf(10)), (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(AllRecipients(PlayersOf(2)), (std::vector<int>{2}));
  EXPECT_TRUE(AllRecipients(PlayersOf(1)).empty());
}

TEST(SenderRefusal, AcceptsThePlayersOfTheCount) {
  const PlayerList ten = PlayersOf(10);
  for (int n : {1, 2, 10}) EXPECT_EQ(SenderRefusal(n, ten), "") << n;
  EXPECT_EQ(SenderRefusal(0, ten),
            "--from 0: not a player of the game: the players are 1 to 10 (player count 10 in "
            "twdata.dat)");
  EXPECT_NE(SenderRefusal(11, ten), "");
  EXPECT_EQ(SenderRefusal(1, PlayersOf(1)), "");
  EXPECT_EQ(SenderRefusal(2, PlayersOf(1)),
            "--from 2: not a player of the game: the only player is 1 (player count 1 in "
            "twdata.dat)");
}

TEST(PostedLine, NamesThePlayersTwdataDatNames) {
  PlayerList players = PlayersOf(3);
  players.names[0] = std::string("Zyrk") + std::string(5, ' ');  // as stored, blanks and all
  players.names[1] = "\x82t\x82";                                  // code page 437
  EXPECT_EQ(PostedLine(12, 2, 3, players, "12-26-05", "02:20:49"),
            "post 12 to 2 (Zyrk) from 3 (\u00e9t\u00e9) on 12-26-05 at 02:20:49");
  // Player 1's name is never read, and a count of 1 names nobody.
  EXPECT_EQ(PostedLine(1, 2, 1, PlayersOf(1), "01-01-05", "00:00:00"),
            "post 1 to 2 from 1 on 01-01-05 at 00:00:00");
  EXPECT_EQ(PostedLine(std::nullopt, 2, 1, PlayersOf(1), "01-01-05", "00:00:00"),
            "post (twsmf.dat did not show where it went) to 2 from 1 on 01-01-05 at 00:00:00");
}

}  // namespace

/*
 * Checks the preview of what a run would pick at a given moment, and the list of a day's runs on a
 * fixed cycle. PicksAt turns a game and a moment into message, recipient and sender; DayMoments
 * gives the moments of a day, and FindRepeats compares the picks made at them. PreviewText and
 * DayText put such picks into words with the names of a PlayerList. The tests of the last steps
 * build their picks by hand, so they do not depend on the random draws.
 */
#include "db/pick_preview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_error.h"

namespace {

TimeOfDay At(int hour, int minute, int second, int hundredths) {
  return TimeOfDay{hour, minute, second, hundredths};
}

// The picks of a game of 10 players and 25 messages, every clock reading of
// the run at the moment given.
TEST(PicksAt, PicksAsARunWhoseClockStandsStill) {
  // A draw is the state divided by 2^24, times the range, with the fraction dropped. At noon
  // 9236419 / 16777216 = 0.55, times 10 players, gives recipient 5, and 3332693 / 16777216 = 0.199
  // gives sender 1. The sender's draw follows the message's without a reseed between them. A
  // sender value of -4 asks for a random sender; 5 is taken as it is.
  const struct {
    const char* what;
    TimeOfDay moment;
    double sender_value;
    std::int16_t recipient, message, sender;
    const char* time_text;
  } kCases[] = {
      // Both reseeds write the seed word 0x58E5: the states 9236419, 7846266
      // and 3332693.
      {"noon, a random sender", At(12, 0, 0, 0), -4.0, 5, 12, 1, "12:00:00"},
      // The recipient draw 5 is the sender value: it moves down to 4.
      {"noon, sender 5", At(12, 0, 0, 0), 5.0, 4, 12, 5, "12:00:00"},
      // The seed word 0: the first draw's state is the increment 12820163.
      {"midnight", At(0, 0, 0, 0), -4.0, 7, 17, 0, "00:00:00"},
      // The message draw is 0, which falls to message 1.
      {"the message draw 0", At(0, 0, 11, 0), -4.0, 2, 1, 7, "00:00:11"},
      // 99 hundredths round the stored seconds up, past the day's end.
      {"the day's last hundredth", At(23, 59, 59, 99), -4.0, 4, 8, 1, "24:00:00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const RunPicks picks = PicksAt({10, 25, c.sender_value}, c.moment);
    EXPECT_EQ(picks.recipient, c.recipient);
    EXPECT_EQ(picks.message_number, c.message);
    EXPECT_EQ(picks.sender, c.sender);
    EXPECT_EQ(picks.time_text, c.time_text);
    // The moment must come back as it was given, even where the stored time is rounded to another
    // second.
    EXPECT_EQ(MomentText(picks.moment), MomentText(c.moment));
  }
}

// The sender is a 16-bit number, at most 32767, so 4E4 = 40000 does not fit.
TEST(PicksAt, FailsWithOverflowForASenderBeyondSixteenBits) {
  try {
    PicksAt({10, 25, 4E4}, At(12, 0, 0, 0));
    // Reached only if nothing was thrown. An exception of another type passes the catch below, and
    // the test framework reports it as a failure.
    ADD_FAILURE() << "no failure";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number, NumberOf(Failure::Overflow));
  }
}

// The first moment is the given minute of the day modulo the cycle: 14:17 is minute 857, and 857
// mod 60 = 17, so the day starts at 00:17. Seconds and hundredths are kept. The list stops at the
// day's end, so with a cycle that does not divide 1440 the gap over midnight differs.
TEST(DayMoments, TakesEveryTimeOfTheDayOnTheCycle) {
  const struct {
    TimeOfDay moment;
    int every;
    std::size_t count;
    const char* first;
    const char* last;
  } kCases[] = {
      {At(0, 17, 0, 0), 60, 24, "00:17:00.00", "23:17:00.00"},
      {At(14, 17, 0, 0), 60, 24, "00:17:00.00", "23:17:00.00"},
      {At(23, 59, 59, 99), 1440, 1, "23:59:59.99", "23:59:59.99"},
      {At(0, 0, 0, 0), 1, 1440, "00:00:00.00", "23:59:00.00"},
      // 303 minutes is 2 more than a multiple of 7; 2 + 7 * 205 = 1437.
      {At(5, 3, 0, 50), 7, 206, "00:02:00.50", "23:57:00.50"},
      {At(12, 0, 0, 0), 480, 3, "04:00:00.00", "20:00:00.00"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << MomentText(c.moment) << " every " << c.every);
    const std::vector<TimeOfDay> moments = DayMoments(c.moment, c.every);
    ASSERT_EQ(moments.size(), c.count);
    EXPECT_EQ(MomentText(moments.front()), c.first);
    EXPECT_EQ(MomentText(moments.back()), c.last);
  }
}

// The message comes before the recipient in the arguments. time_text is left unset, so a test that
// shows the stored time has to fill it in.
RunPicks Picks(int hour, std::int16_t message, std::int16_t recipient, std::int16_t sender) {
  RunPicks picks;
  picks.moment = At(hour, 0, 0, 0);
  picks.message_number = message;
  picks.recipient = recipient;
  picks.sender = sender;
  return picks;
}

// A post is the same only if message, recipient and sender all agree. An earlier run with the same
// post wins over a still earlier one with just the same message.
TEST(FindRepeats, NamesTheFirstSamePostElseTheFirstSameMessage) {
  const std::vector<RunPicks> runs = {
      Picks(0, 3, 5, 1),  // new
      Picks(1, 3, 6, 1),  // message of 0
      Picks(2, 4, 6, 1),  // new
      Picks(3, 3, 6, 1),  // post of 1, though 0 has the message first
      Picks(4, 3, 5, 2),  // message of 0
      Picks(5, 3, 5, 1),  // post of 0
  };
  const std::vector<Repeat> repeats = FindRepeats(runs);
  const std::vector<std::pair<RepeatKind, std::size_t>> expected = {
      {RepeatKind::None, 0},    {RepeatKind::Message, 0}, {RepeatKind::None, 0},
      {RepeatKind::Post, 1},    {RepeatKind::Message, 0}, {RepeatKind::Post, 0}};
  ASSERT_EQ(repeats.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(repeats[i].kind, expected[i].first);
    // `earlier` has no meaning without a repeat, so the 0 beside None in the table is a filler and
    // is not compared.
    if (expected[i].first != RepeatKind::None) {
      EXPECT_EQ(repeats[i].earlier, expected[i].second);
    }
  }
}

PlayerList ThreeNamed() {
  PlayerList players;
  players.count = 4;
  // The first name belongs to player 2, so a count of 4 goes with three names. The length 3 keeps
  // the zero byte, which is shown as a blank and trimmed from the end.
  players.names = {"Ajax", std::string("\x01Z\0", 3), "   "};
  return players;
}

TEST(PlayerWords, GivesTheNameARunReadsOrWhyThereIsNone) {
  const PlayerList players = ThreeNamed();
  EXPECT_EQ(PlayerWords(players, 2), "2 Ajax");
  EXPECT_EQ(PlayerWords(players, 3), "3 \u263aZ");
  EXPECT_EQ(PlayerWords(players, 4), "4 (an empty name)");
  EXPECT_EQ(PlayerWords(players, 1), "1 (player 1, whose name a run does not read)");
  EXPECT_EQ(PlayerWords(players, 0), "0 (no player of the game's 4 has a name for it in twdata.dat)");
  EXPECT_EQ(PlayerWords(players, 5), "5 (no player of the game's 4 has a name for it in twdata.dat)");
  EXPECT_EQ(PlayerWords(players, -3), "-3 (no player of the game's 4 has a name for it in twdata.dat)");
  EXPECT_FALSE(PlayerName(players, 5));
}

PreviewSetting Setting() {
  PreviewSetting setting;
  setting.command_line = "F:-4 I:MSGS.DAT";
  setting.date = Date{2026, 3, 7};
  setting.every_minutes = 480;
  return setting;
}

TEST(PreviewText, ShowsMomentMessagePlayersAndTheStoredFields) {
  PreviewSetting setting = Setting();
  RunPicks picks = Picks(12, 12, 2, 1);
  // The clock reads 23:59:59.99 but the stored time is 24:00:00: the preview shows both, the
  // second from time_text as it stands. The stored date takes month and day from the setting,
  // while its year is 05.
  picks.moment = At(23, 59, 59, 99);
  picks.time_text = "24:00:00";
  EXPECT_EQ(PreviewText(setting, ThreeNamed(), 25, picks, "Caf\u00e9"),
            "run        oskiver F:-4 I:MSGS.DAT\n"
            "at         23:59:59.99 on 2026-03-07\n"
            "message    12 of 25: Caf\u00e9\n"
            "recipient  2 Ajax\n"
            "sender     1 (player 1, whose name a run does not read)\n"
            "stored     time 24:00:00, date 03-07-05\n");
  setting.clock_now = true;
  EXPECT_NE(PreviewText(setting, ThreeNamed(), 25, picks, "x").find("on 2026-03-07 (the clock now)\n"),
            std::string::npos);
}

TEST(DayText, ListsEachRunWithItsRepeatAndCountsThem) {
  // The second run differs from the first in the recipient alone, so it repeats the message; the
  // third repeats the whole post. One distinct message is left for three runs.
  const std::vector<RunPicks> runs = {Picks(4, 3, 2, 1), Picks(12, 3, 3, 1), Picks(20, 3, 2, 1)};
  const std::string text = DayText(Setting(), ThreeNamed(), 25, runs, {"one", "one", "one"});
  EXPECT_EQ(text.substr(0, text.find("These are")),
            "run        oskiver F:-4 I:MSGS.DAT\n"
            "runs       every 480 minutes from 04:00:00.00 on 2026-03-07, stored with the date "
            "03-07-05\n"
            "04:00:00.00  message 3 to 2 Ajax from 1: one\n"
            "12:00:00.00  message 3 to 3 \u263aZ from 1 (the same message as at 04:00:00.00): one\n"
            "20:00:00.00  message 3 to 2 Ajax from 1 (the same post as at 04:00:00.00): one\n"
            "3 runs, 1 message of the 25: 1 run posts the message of an earlier one to or from "
            "other players, 1 run the same post as an earlier one (message, recipient and "
            "sender)\n");
  // The closing advice is checked only for this systemd timer setting, so its other words may
  // change freely.
  EXPECT_NE(text.find("RandomizedDelaySec"), std::string::npos);
}

}  // namespace

#include "driver/run_sequence.h"

#include <cstdint>
#include <optional>
#include <string>

#include "driver/command_line.h"
#include "driver/read_number.h"
#include "files/message_database.h"
#include "files/game_message_file.h"
#include "files/player_count.h"
#include "files/post_record.h"
#include "random/picks.h"
#include "random/random_source.h"

namespace {

constexpr int kCyan = 3;
constexpr int kLightBlue = 9;
constexpr int kLightGreen = 10;
constexpr int kLightCyan = 11;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;
constexpr int kBlinkingLightRed = 28;

}  // namespace

int RunSequence(Console& console, DataFile& slot, std::string_view command_tail) {
  // The command line: both texts flash on the screen before the banner.
  Clear(console);
  const std::string command_line = TakeCommandLine(command_tail);
  const std::string sender_text = TakeSender(command_line);
  ShowText(console, sender_text, true);
  const std::optional<std::string> database_name = TakeDatabaseName(command_line);
  if (!database_name) {
    SetColour(console, kBlinkingLightRed);
    ShowText(console, "Invalid Command Line! Please read the Instructions!!", true);
    return kRefusedExitCode;
  }
  ShowText(console, *database_name, true);

  // The banner.
  Clear(console);
  SetColour(console, kLightRed);
  ShowText(console, "Oskiver v1.00 - A Oskiver Generator For TradeWars 2002 1.03", true);
  ShowText(console, "Plenwick Support BBS:  (555) 555-0102", true);
  ShowText(console, "If you find this program useful, please make a donation to the author", true);
  SetColour(console, kLightCyan);
  ShowText(console, "", true);
  ShowText(console, "Opening Twdata.dat for # of players in game.....", true);

  // The players, and the recipient among them.
  RandomSource source;
  const std::int16_t player_count = CountPlayers(slot);
  // The sender text is read before the clock, each pick reading the clock
  // as it reseeds.
  const double sender_value = ReadNumber(sender_text);
  const std::int16_t recipient = PickRecipient(source, player_count, sender_value, ReadTimeOfDay());
  Close(slot);

  // The message database, and the message picked from it.
  const std::int16_t message_count = CountMessages(slot, *database_name);
  ShowText(console, "Number of Messages defined in this database is ", false);
  ShowInteger(console, message_count, true);
  SetColour(console, kCyan);
  ShowText(console, "Opening " + *database_name + " for Oskiver #", false);
  const auto range = static_cast<std::int16_t>(message_count + 1);
  const std::int16_t message_number = PickMessageNumber(source, range, ReadTimeOfDay());
  ShowInteger(console, message_number, true);
  const MessageText text = ReadMessage(slot, message_number);
  Close(slot);

  // The post, appended to the game's message file.  What is shown while the
  // file is held locked is written once it is closed, so that a display or a
  // standard output that takes no bytes cannot keep the game and other runs
  // out of it.
  const std::int64_t length = OpenGameMessageFile(slot);
  HoldOutput(console);
  SetColour(console, kLightCyan);
  ShowText(console, "Opening Twsmf.dat to stick in Message...", true);
  const std::string date_stamp = DateStamp(DateText(ReadDate()));
  const std::int16_t sender = PickSender(source, player_count, ReadNumber(sender_text));
  const std::string time_text = TimeText(ReadTimeOfDay());
  AppendPost(slot, length, MakePostRecord(text, recipient, sender, time_text, date_stamp));
  SetColour(console, kLightBlue);
  ShowText(console, "Sending Message To   : ", false);
  SetColour(console, kYellow);
  ShowInteger(console, recipient, true);
  SetColour(console, kLightBlue);
  ShowText(console, "Sending Message From : ", false);
  SetColour(console, kYellow);
  ShowInteger(console, sender, true);
  Close(slot);
  ReleaseOutput(console);

  SetColour(console, kLightGreen);
  ShowText(console, "", true);
  ShowText(console, "Done!", true);
  return 0;
}

#include "driver/program_help.h"

namespace {

constexpr std::string_view kUsage =
    "usage: oskiver F:SENDER I:DATABASE\n"
    "       oskiver --help | --version\n"
    "\n"
    "Posts one message into the TradeWars 2002 game in the current directory, as\n"
    "if player SENDER had sent it to a random player of the game: the text is\n"
    "picked at random from the message database DATABASE.  F:-4 picks a random\n"
    "sender.  The command line is read in capitals: the sender stands in columns\n"
    "3 to 5, the database is everything after I:, a DOS name (8.3, backslash or\n"
    "slash between directories).\n"
    "\n"
    "Files, in the current directory and in any letter case:\n"
    "  twdata.dat   the game's player file, read\n"
    "  DATABASE     the message database, 160-byte messages, read\n"
    "  twsmf.dat    the game's message file: one post appended, created if missing\n"
    "\n"
    "Exit codes: 0 the message was posted (\"Done!\"); 2 the command line has no\n"
    "I: and nothing was done, or a file is missing; any other code is the\n"
    "number of the failure report, such as 70 \"Permission denied\" or 75\n"
    "\"Path/File access error\".\n"
    "\n"
    "oskiver-db check tells beforehand whether a run would post.  The manual:\n"
    "man oskiver; on Windows, oskiver.txt beside oskiver.exe.\n";

}  // namespace

std::optional<std::string> ProgramAnswer(const std::optional<std::string>& sole_argument,
                                         std::string_view version) {
  if (sole_argument == "--help") return std::string(kUsage);
  if (sole_argument == "--version") return "oskiver " + std::string(version) + "\n";
  return std::nullopt;
}

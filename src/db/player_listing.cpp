#include "db/player_listing.h"

#include <cstdio>
#include <optional>

#include "common/run_error.h"
#include "db/command_output.h"
#include "db/cp437_conversion.h"
#include "db/db_files.h"
#include "db/json_writer.h"
#include "platform/host_users.h"
#include "common/shown_name.h"
#include "files/data_file.h"
#include "platform/host_file.h"

namespace {

constexpr std::string_view kStopText = "Player Record";

/// Where the scan stopped, in words.
std::string EndOfList(const PlayerList& players) {
  const std::string next = std::to_string(players.count + 1);
  if (!players.stop_name) {
    return "the list ends with the file, inside player " + std::to_string(players.count) +
           "'s name";
  }
  if (players.stop_name->empty()) {
    return players.short_read ? "the list ends with the file, at player " + next
                              : "the list ends at player " + next + ", whose name is empty";
  }
  // Built by appending: GCC 12's -O3 takes "'" + text for an overlapping copy.
  std::string shown(1, '\'');
  shown += ShownCp437(*players.stop_name);
  shown += '\'';
  if (*players.stop_name == kStopText) return "the list ends at player " + next + ": " + shown;
  return "the list ends at player " + next + ": " + shown + ", a leading part of '" +
         std::string(kStopText) + "'";
}

}  // namespace

std::string RecipientRange(std::int16_t count) {
  // The draw lies in 0 to count - 1 and is raised to 2 when below.
  if (count <= 3) return "always player 2";
  return "players 2 to " + std::to_string(count - 1);
}

std::string RandomSenderRange(std::int16_t count) {
  if (count <= 1) return "always 0";
  return "0 to " + std::to_string(count - 1);
}

std::string PlayerListing(const PlayerList& players, std::string_view name) {
  std::string listing;
  char line[32];
  for (std::size_t i = 0; i < players.names.size(); ++i) {
    std::snprintf(line, sizeof line, "%5zu  ", i + 2);
    listing += line;
    listing += ShownCp437(players.names[i]);
    listing += '\n';
  }
  const std::int16_t count = players.count;
  const std::size_t named = players.names.size();
  listing += "player count " + std::to_string(count) + " in " + std::string(name) + ": ";
  listing += named == 0 ? std::string("no player's name")
                        : (named == 1 ? std::string("the player above")
                                      : "the " + std::to_string(named) + " players above");
  listing += " and player 1, whose name a run does not read\n";

  listing += "a run picks the recipient from " + RecipientRange(count);
  // A sender value among the draws from 3 on moves that draw down by one.
  if (count == 4) listing += " (with F:3, never player 3)";
  if (count > 4) {
    listing += " (with F:n, n from 3 to " + std::to_string(count - 1) + ", never player n)";
  }
  if (named == 0) listing += ", a player with no name in the file";
  listing += "\n";
  listing += "F:-4 picks the sender from " + RandomSenderRange(count) + "\n";
  listing += EndOfList(players) + "\n";
  return listing;
}

std::string PlayerListingJson(const PlayerList& players, std::string_view name) {
  JsonWriter json;
  json.BeginObject();
  json.Member("format", 1);
  json.Member("file", name);
  json.Key("players");
  json.BeginArray();
  for (std::size_t i = 0; i < players.names.size(); ++i) {
    json.BeginObject();
    json.Member("number", static_cast<std::int64_t>(i + 2));
    json.Member("name", ShownCp437(players.names[i]));
    json.EndObject();
  }
  json.EndArray();
  const std::int16_t count = players.count;
  json.Member("player_count", count);
  // The draws as RecipientRange and RandomSenderRange tell them.
  json.Key("recipients");
  json.BeginObject();
  json.Member("first", 2);
  json.Member("last", count <= 3 ? 2 : count - 1);
  json.EndObject();
  json.Key("random_senders");
  json.BeginObject();
  json.Member("first", 0);
  json.Member("last", count <= 1 ? 0 : count - 1);
  json.EndObject();
  json.Member("list_end", EndOfList(players));
  json.EndObject();
  return json.Take() + "\n";
}

std::optional<std::string> ShownPlayerName(const PlayerList& players, int number) {
  // names[i] is player i + 2's: players 0 and 1 have none a run reads.
  if (number < 2 || static_cast<std::size_t>(number - 2) >= players.names.size()) {
    return std::nullopt;
  }
  return ShownCp437(players.names[static_cast<std::size_t>(number - 2)]);
}

std::string ReadPlayerFile(RecordInput& file, const std::string& shown, PlayerList& players) {
  // Held shared while it is read, as a run holds it.
  if (const std::string error = LockShared(file); !error.empty()) {
    CloseRecordFile(file);
    return error;
  }
  DataFile slot;
  slot.handle = std::move(file.file);  // the slot closes it from here on
  slot.access = Access::ReadOnly;
  try {
    players = ReadPlayerList(slot);
  } catch (const RunError& error) {
    const std::string words = error.words;
    Abandon(slot);
    if (error.number == NumberOf(Failure::BadRecordNumber)) {
      return shown + ": players 2 to 260 all have names and the list does not end: " +
             "a run fails with 63 \"" + MessageOf(error.number) + "\"";
    }
    return "cannot read " + shown + ": " + words;
  }
  Abandon(slot);
  return {};
}

std::string ReadPlayersBeside(const std::string& path, PlayerList& players, bool& missing,
                              std::string& name) {
  missing = false;
  const std::string directory = DirectoryOf(path);
  const std::string where = FileNameStart(path) == 0
                                ? std::string("the current directory")
                                : "directory " + ShownName(directory);
  host::HeldDirectory held;
  host::Fault fault;
  if (FileNameStart(path) == 0) {
    fault = host::OpenStartDirectory(0, false, held.directory);
  } else {
    host::HeldDirectory start;
    std::string rest;
    if (const std::string error = OpenStart(path, start, rest); !error.empty()) return error;
    fault = host::OpenDirectory(start.directory, DirectoryOf(rest), held.directory);
  }
  std::optional<std::string> found;
  if (fault == host::Fault::None) fault = host::FindEntry(held.directory, "twdata.dat", found);
  if (fault != host::Fault::None) {
    return "cannot look for twdata.dat in " + where + ": " + fault.words;
  }
  if (!found) {
    missing = true;
    return "no twdata.dat in " + where + " (in any letter case)";
  }
  name = *found;
  RecordInput file;
  if (const std::string error = OpenRecordFileIn(held.directory, *found, file); !error.empty()) {
    return error;
  }
  return ReadPlayerFile(file, ShownName(*found), players);
}

int ShowPlayers(const DbInvocation& invocation) {
  const std::string path = invocation.files.empty() ? "twdata.dat" : invocation.files[0];
  if (const std::string error = ActAsOwnerOfDirectoryOf(path); !error.empty()) {
    return FailCommand(error);
  }
  WarnWhereOthersRename(path);
  PlayerList players;
  if (invocation.files.empty()) {
    bool missing = false;
    std::string found;
    if (const std::string error = ReadPlayersBeside(path, players, missing, found);
        !error.empty()) {
      return FailCommand(error);
    }
    return ShowOutput(invocation.json ? PlayerListingJson(players, ShownName(found))
                                      : PlayerListing(players, ShownName(found)));
  }
  const std::string shown = ShownName(path);
  RecordInput file;
  if (const std::string error = OpenRecordFile(path, file); !error.empty()) {
    return FailCommand(error);
  }
  if (const std::string error = ReadPlayerFile(file, shown, players); !error.empty()) {
    return FailCommand(error);
  }
  return ShowOutput(invocation.json ? PlayerListingJson(players, shown)
                                    : PlayerListing(players, shown));
}

#include "db/game_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "common/ascii_text.h"
#include "common/utf8.h"
#include "db/cp437_conversion.h"
#include "driver/read_number.h"
#include "random/picks.h"
#include "common/run_error.h"
#include "db/command_output.h"
#include "db/database_name.h"
#include "db/db_files.h"
#include "platform/directory_listing.h"
#include "platform/gluster_graph.h"
#include "platform/held_locks.h"
#include "platform/host_users.h"
#include "platform/write_access.h"
#include "db/message_source.h"
#include "db/text_of_lines.h"
#include "db/player_listing.h"
#include "common/shown_name.h"
#include "driver/command_line.h"
#include "files/data_file.h"
#include "files/file_lookup.h"
#include "files/host_errors.h"
#include "files/player_count.h"
#include "files/post_record.h"
#include "platform/host_file.h"
#include "platform/process.h"

namespace {

/// The findings so far, in the order they were made.
struct Check {
  std::vector<Finding> findings;
  void Fine(std::string text) { findings.push_back({FindingLevel::Fine, std::move(text)}); }
  void Note(std::string text) { findings.push_back({FindingLevel::Note, std::move(text)}); }
  void Problem(std::string text) { findings.push_back({FindingLevel::Problem, std::move(text)}); }
  /// A problem and what makes it right, told after it.
  void Problem(std::string text, const std::string& fix) {
    Problem(std::move(text) + "; " + fix);
    if (!first_fix) first_fix = fix;
  }
  std::optional<std::string> first_fix;  ///< the fix of the first problem that has one
};

std::string FailsWith(int number, std::string_view text) {
  return "fails with " + std::to_string(number) + " \"" + std::string(text) + "\"";
}

std::string RunFails(int number, std::string_view text) { return "a run " + FailsWith(number, text); }

std::string RunFails(int number) { return RunFails(number, MessageOf(number)); }

std::string RunFails(Failure failure) { return RunFails(NumberOf(failure)); }

std::string Plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

/// What an entry that is not a regular file is, in words.
std::string KindWords(const DirectoryEntry& entry) {
  switch (entry.kind) {
    case EntryKind::Directory: return "a directory";
    case EntryKind::Dangling: return "a link to nothing";
    default: return "not a regular file (a device, FIFO or socket)";
  }
}

/// What the check found of a file a run uses.
enum class Found {
  Open,     ///< a regular file, open for reading
  Missing,  ///< no entry of the name in any letter case
  Refused,  ///< something in the way, named as a problem already
};

/// A file of the game as the check finds it.
struct GameFile {
  Found found = Found::Refused;
  std::string label;                      ///< its name, and the spelling found when that differs
  const DirectoryEntry* entry = nullptr;  ///< the entry a run takes
  host::HeldFile file;                    ///< open for reading when found is Open
};

/// Finds the entry a run takes for `spelled` in `directory` (the lookup of
/// the run itself) among `entries`, names every other spelling that differs
/// only in letter case as a problem, and opens a regular file for reading.
/// What a missing file means is the caller's to say; anything else in the
/// way is a problem.
GameFile FindGameFile(Check& check, const host::Directory& directory,
                      const std::vector<DirectoryEntry>& entries, const std::string& spelled,
                      const std::string& label) {
  GameFile game;
  game.label = label;
  std::optional<std::string> found;
  if (const host::Fault fault = host::FindEntry(directory, spelled, found);
      fault != host::Fault::None) {
    check.Problem(label + ": the directory cannot be listed (" + fault.words + "): " +
                  RunFails(host_errors::OfOpen(host::Fault::Other)));
    return game;
  }
  std::vector<const DirectoryEntry*> spellings;
  for (const DirectoryEntry& entry : entries) {
    if (SameLetters(entry.name, spelled)) spellings.push_back(&entry);
    if (found && entry.name == *found) game.entry = &entry;
  }
  // A file system that ignores letter case finds the file by the name as
  // spelled: the entry is its one spelling on disk.
  if (found && !game.entry && spellings.size() == 1 && SameLetters(*found, spelled)) {
    game.entry = spellings.front();
  }
  if (game.entry && game.entry->name != spelled) {
    game.label += " (found as " + game.entry->shown + ")";
  }
  if (spellings.size() > 1) {
    std::string names;
    for (const DirectoryEntry* entry : spellings) names += (names.empty() ? "" : ", ") + entry->shown;
    check.Problem(label + ": " + std::to_string(spellings.size()) +
                  " names that differ only in letter case (" + names + "): a run takes " +
                  (game.entry ? game.entry->shown : std::string("one of them")) +
                  "; keep one");
  }
  if (!game.entry) {
    game.found = Found::Missing;
    return game;
  }
  if (game.entry->kind != EntryKind::Regular) {
    check.Problem(game.label + ": " + KindWords(*game.entry) + ": " +
                  RunFails(Failure::PathFileAccessError));
    return game;
  }
  host::HeldFile file;
  if (const host::Fault fault = host::OpenFile(directory, game.entry->name, host::Mode::ReadOnly,
                                               file.file);
      fault == host::Fault::Untrusted) {
    // The rule of a directory others can write: what to change for a run
    // to take the file.
    check.Problem(game.label + ": " + fault.words + ": " +
                  RunFails(host_errors::OfOpen(fault)) + "; " +
                  (game.entry->link
                       ? "give the link to the user a run acts as or to root (chown -h root " +
                             game.entry->shown + "), make that user the directory's owner, or "
                             "take the others' write away from its directory (chmod g-w,o-w on it)"
                       : "put a symbolic link or a copy in its place"));
    return game;
  } else if (fault != host::Fault::None) {
    check.Problem(game.label + ": cannot be read (" + fault.words + "): " +
                  RunFails(host_errors::OfOpen(fault)));
    return game;
  }
  game.file = std::move(file);
  game.found = Found::Open;
  return game;
}

/// A lock held on the open `file` right now that a run would wait for, as a
/// problem: a run waits 5 seconds and gives up.
bool CheckLock(Check& check, const std::string& label, host::File file, bool exclusive) {
  const HeldLock held = LockHeldOn(file, exclusive);
  if (held == HeldLock::None) return true;
  check.Problem(label + ": locked right now by another program (" +
                (held == HeldLock::Exclusive ? "an exclusive" : "a shared") +
                " lock): a run waits up to 5 seconds for it, then " +
                FailsWith(NumberOf(Failure::PermissionDenied),
                          MessageOf(NumberOf(Failure::PermissionDenied))));
  return false;
}

std::int64_t LengthOf(const GameFile& game) {
  std::int64_t size = 0;
  if (host::SizeOf(game.file.file, size) != host::Fault::None) return 0;
  return size;
}

/// The players of twdata.dat as a run counts them; nothing when a run could
/// not count them.
std::optional<PlayerList> CheckPlayers(Check& check, const host::Directory& here,
                                       const std::vector<DirectoryEntry>& entries) {
  GameFile game = FindGameFile(check, here, entries, "twdata.dat", "twdata.dat");
  if (game.found == Found::Missing) {
    check.Problem("twdata.dat: missing: " + RunFails(Failure::FileNotFound),
                  "a run reads it from the directory it starts in: start runs in the game's "
                  "directory, where TradeWars 2002 keeps twdata.dat");
  }
  if (game.found != Found::Open) return std::nullopt;
  std::optional<PlayerList> counted;
  DataFile slot;
  // The slot takes the open file over, and closes it when it is abandoned.
  slot.handle = std::move(game.file);
  slot.access = Access::ReadOnly;
  try {
    const PlayerList& players = counted.emplace(ReadPlayerList(slot));
    const std::size_t named = players.names.size();
    std::string text = game.label + ": player count " + std::to_string(players.count) + " (";
    text += named == 0 ? std::string("no player's name")
                       : "the names of players 2 to " + std::to_string(named + 1);
    text += "): a run picks the recipient from " + RecipientRange(players.count);
    if (named == 0) {
      check.Note(text + ", who has no name in the file");
    } else {
      check.Fine(text);
    }
    // The file is the slot's now.
    CheckLock(check, game.label, slot.handle.file, false);
  } catch (const RunError& error) {
    check.Problem(game.label + ": " +
                  (error.number == NumberOf(Failure::BadRecordNumber)
                       ? std::string("players 2 to 260 all have names and the list does not end: ")
                       : "cannot be read (" + std::string(error.words) + "): ") +
                  RunFails(error.number));
    counted.reset();
  }
  Abandon(slot);
  return counted;
}

/// A number as a run reads it from a text, in words: "2.5", "40000".
std::string NumberWords(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

/// The sender a run is given after F: (`given`), taken and read as the run
/// takes and reads it, and the player of that number in twdata.dat, where
/// the run could count the players.
void CheckSender(Check& check, const std::string& given,
                 const std::optional<PlayerList>& players) {
  std::string label = "sender F:" + ShownName(given);
  // Columns 3 to 5 of the run's command line, up to a blank, in capitals.
  const std::string text = TakeSender(TakeCommandLine("F:" + given + " I:"));
  double value = 0;
  try {
    value = ReadNumber(text);
  } catch (const RunError& error) {
    check.Problem(label + ": " + RunFails(error.number));
    return;
  }
  if (value == -4) {
    std::string words = label + ": a random sender";
    if (players) {
      const std::int16_t count = players->count;
      words += ": a run picks it from " + RandomSenderRange(count) + ", " +
               (count > 1 ? "0 and 1 among them, for whom" : "for whom") +
               " twdata.dat names no player";
    }
    check.Fine(words);
    return;
  }
  std::int16_t number = 0;
  try {
    number = RoundToInt16(value);
  } catch (const RunError& error) {
    check.Problem(label + ": a run reads it as " + NumberWords(value) + ": " +
                  RunFails(error.number));
    return;
  }
  const std::string as = std::to_string(number);
  if (given != as) {
    label += " (a run reads it as " +
             (value == static_cast<double>(number) ? as
                                                   : NumberWords(value) + " and makes it " + as) +
             ")";
  }
  if (!players) return;
  const std::size_t named = players->names.size();
  if (number >= 2 && static_cast<std::size_t>(number) <= named + 1) {
    check.Fine(label + ": player " + as + ", " +
               ShownCp437(players->names[static_cast<std::size_t>(number) - 2]));
    return;
  }
  const std::string names = named == 0   ? std::string("it names none")
                            : named == 1 ? std::string("it names player 2")
                                         : "it names players 2 to " + std::to_string(named + 1);
  check.Note(label + ": twdata.dat names no player " + as + " (" + names +
             "): a run posts the message as from " + as + " all the same");
}

/// The bytes of a file read at a time to tell a text of lines from a
/// database.
constexpr std::size_t kLookPiece = 65536;

/// The whole of an open file as a text of lines sees it; nothing when it
/// cannot be read.
std::optional<TextOfLinesLook> LookAtText(host::File file, std::int64_t size) {
  TextOfLinesLook look;
  std::string piece(kLookPiece, '\0');
  std::int64_t at = 0;
  while (at < size) {
    std::size_t got = 0;
    if (host::ReadAt(file, reinterpret_cast<std::uint8_t*>(piece.data()), piece.size(), at, got) !=
        host::Fault::None) {
      return std::nullopt;
    }
    if (got == 0) break;
    look.Add(std::string_view(piece).substr(0, got));
    at += static_cast<std::int64_t>(got);
  }
  look.Add({});
  return look;
}

/// The first record of an open file, as much of it as there is; empty when
/// it cannot be read.
std::string ReadFirstRecord(host::File file) {
  std::string head(kMessageWidth, '\0');
  std::size_t got = 0;
  if (host::ReadAt(file, reinterpret_cast<std::uint8_t*>(head.data()), head.size(), 0, got) !=
      host::Fault::None) {
    return {};
  }
  head.resize(got);
  return head;
}

/// A name for a command line: in single quotes when it holds anything but
/// letters, digits and . _ - / \\.
std::string CommandWord(const std::string& name) {
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-' || c == '/' || c == '\\';
    if (!plain) {
      return "'" + name + "'";
    }
  }
  return name;
}

/// The name of a database to build beside the game's files, named as no
/// entry of the directory is: MSGS.DAT, otherwise MSGS1.DAT to MSGS9.DAT.
std::string NewDatabaseName(const std::vector<DirectoryEntry>& entries) {
  for (int n = 0; n <= 9; ++n) {
    const std::string name = n == 0 ? "MSGS.DAT" : "MSGS" + std::to_string(n) + ".DAT";
    const bool taken = std::any_of(entries.begin(), entries.end(), [&](const DirectoryEntry& e) {
      return SameLetters(e.name, name);
    });
    if (!taken) return name;
  }
  return "MSGS.DAT";
}

/// What a text of lines is to a run (one given it after I: when `named`),
/// and the build that makes a database of its lines (`text`, as a command
/// names it): a problem for a run given it whose posts would be pieces of
/// the text with line ends inside them, a note otherwise.
Finding TextFinding(const std::string& text, bool named, const TextOfLinesLook& look,
                    const std::vector<DirectoryEntry>& entries) {
  const TextBuild build = look.Build();
  const std::string command = "oskiver-db build " + build.options +
                              (build.options.empty() ? "" : " ") + CommandWord(text) + " " +
                              NewDatabaseName(entries);
  const std::string how =
      build.clean ? "build a database of its lines with: " + command
                  : "no build takes every line of it as it is (" +
                        (build.refused_line != 0
                             ? "line " + std::to_string(build.refused_line) + ": " + build.reason
                             : build.reason) +
                        "); change that, then build a database of its lines with: " + command;
  if (look.LinesFillRecords()) {
    return {FindingLevel::Note,
            std::string("a text of lines of 160 bytes each, its line end last: ") +
                (named ? "a run posts" : "a run given it would post") +
                " one line a message, and each post ends in that line end; to drop them, " + how};
  }
  if (!named) {
    return {FindingLevel::Note,
            "a text of lines, not a database: a run given it would post it 160 bytes at a time, "
            "line ends and all; " + how};
  }
  return {FindingLevel::Problem,
          "a text of lines, not a database: its line ends fall inside the 160-byte records a run "
          "posts, so a run posts pieces of it, line ends and all; " + how};
}

/// The count of a database a run takes, and its trailing part; for a file
/// that reads as a text of lines, `text` says what it is instead of the
/// count of its messages.
void CheckMessages(Check& check, const GameFile& game,
                   const std::optional<Finding>& text = std::nullopt) {
  const std::int64_t size = LengthOf(game);
  const std::int64_t count = size / static_cast<std::int64_t>(kMessageWidth);
  const std::int64_t tail = size % static_cast<std::int64_t>(kMessageWidth);
  if (count == 0) {
    check.Problem(game.label + ": no whole message: " + RunFails(Failure::DiskReadError));
    // What it is instead, the problem told.
    if (text) check.Note(game.label + ": " + text->text);
  } else if (count >= kRecordCountLimit) {
    check.Problem(game.label + ": " + std::to_string(count) + " messages: " +
                  RunFails(Failure::BadRecordNumber));
  } else if (text) {
    check.findings.push_back({text->level, game.label + ": " + text->text});
  } else {
    check.Fine(game.label + ": " + Plural(static_cast<std::size_t>(count), "message", "messages"));
  }
  if (tail != 0) {
    check.Note(game.label + ": then " +
               Plural(static_cast<std::size_t>(tail), "byte", "bytes") +
               ", less than a message: a run never posts them");
  }
  if (count > 0) CheckLock(check, game.label, game.file.file, false);
}

/// The rule of a directory others can write, told as a note about
/// `what` ("the directory", or a database's): who can write it, and what a
/// run takes there.
void NoteOthersWrite(Check& check, const std::string& what, const host::Directory& directory) {
  if (!directory.others_write) return;
  host::FileStatus status;
  std::string why = "its access list lets others write it";
  if (!host::kDriveLetters && host::StatusOf(directory, status) == host::Fault::None) {
    why = (status.permissions & 0002) != 0   ? "everyone may write it"
          : (status.permissions & 0020) != 0 ? "its group may write it"
                                             : "it belongs to " + UserWords(UserOfId(status.owner));
  }
  check.Note("others can write " + what + " (" + why +
             "): a run follows there only the links of the user it acts as, of the "
             "directory's owner and of root, and none with several hard links, opens no file "
             "with several hard links, and writes only its own files and the directory "
             "owner's that all who may write the directory may write; to keep the others "
             "out: chmod g-w,o-w on it");
}

/// True when both are the one directory: the same file on POSIX, the same
/// path on Windows, whose directories are paths.
bool SameDirectory(const host::Directory& a, const host::Directory& b) {
  host::FileStatus one;
  host::FileStatus other;
  if (host::StatusOf(a, one) != host::Fault::None || host::StatusOf(b, other) != host::Fault::None) {
    return false;
  }
  if (one.index == 0 && other.index == 0) return a.path == b.path;
  return one.volume == other.volume && one.index == other.index;
}

/// The database as a run is given it after "I:"; gives the command line of
/// such a run when the database is fit.
std::string CheckNamedDatabase(Check& check, const std::string& given,
                               const std::string& sender, const host::Directory& here,
                               const std::vector<DirectoryEntry>& here_entries) {
  // The text after "I:" as the run takes it from its command line.
  const std::string name = TakeDatabaseName(TakeCommandLine("I:" + given)).value_or("");
  const std::string label = "database I:" + ShownName(name);
  FileLocation location;
  try {
    location = LocateFile(name);
  } catch (const RunError& error) {
    check.Problem(label + ": " + RunFails(error.number));
    return {};
  }
  if (location.device) {
    check.Problem(label + ": names a device, not a file: " + RunFails(Failure::IllegalFunctionCall));
    return {};
  }
  std::vector<DirectoryEntry> entries;
  std::string error;
  if (!ListEntries(location.held.directory, entries, error)) {
    check.Problem(label + ": its directory cannot be listed (" + error + ")");
    return {};
  }
  // Told once for the game's own directory.
  if (!SameDirectory(location.held.directory, here)) {
    NoteOthersWrite(check, label + "'s directory", location.held.directory);
  }
  GameFile game = FindGameFile(check, location.held.directory, entries, location.spelled, label);
  location.held = host::HeldDirectory{};  // closed before the rest looks at the file
  // The file's own name as given, and as the DOS name rule cuts it: told
  // whether or not the cut name is there, with the file of the long name
  // beside it, which a run never reads.
  const std::size_t cut = name.find_last_of("\\/:");
  const std::string as_given = name.substr(cut == std::string::npos ? 0 : cut + 1);
  if (as_given != location.spelled) {
    std::string beside;
    for (const DirectoryEntry& entry : entries) {
      if (SameLetters(entry.name, as_given) && !SameLetters(entry.name, location.spelled)) {
        beside = entry.shown;
      }
    }
    check.Note(label + ": a run cuts the name to a DOS name (at most 8 characters, a dot, at most "
               "3) and reads " + ShownName(location.spelled) +
               (game.entry && game.entry->name != location.spelled
                    ? " (found as " + game.entry->shown + ")"
                    : std::string()) +
               (beside.empty() ? std::string()
                               : ", not " + beside + " beside it: give that file a DOS name "
                                 "and name it so"));
  }
  if (game.found == Found::Missing) {
    check.Problem(label + ": missing: " + RunFails(Failure::FileNotFound),
                  "name a database that is there after I: (oskiver-db check without "
                  "--database lists those of the game directory)");
  }
  if (game.found != Found::Open) return {};
  const std::size_t before = check.findings.size();
  std::optional<Finding> text;
  const std::string first = ReadFirstRecord(game.file.file);
  if (first.find('\n') != std::string::npos) {
    const std::optional<TextOfLinesLook> look = LookAtText(game.file.file, LengthOf(game));
    if (look && look->IsText()) {
      // The text's path as a command names it: the directories as given,
      // then the entry found.
      std::string path = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
      if (!host::kDriveLetters) std::replace(path.begin(), path.end(), '\\', '/');
      text = TextFinding(ShownName(path) + game.entry->shown, true, *look, here_entries);
    }
  }
  CheckMessages(check, game, text);
  game.file = host::HeldFile{};
  for (std::size_t i = before; i < check.findings.size(); ++i) {
    if (check.findings[i].level == FindingLevel::Problem) return {};
  }
  return "oskiver F:" + ShownName(sender) + " I:" + ShownName(given);
}

/// True when the first message of a file reads as text: no zero byte before
/// its last character, and mostly printable ASCII.
bool LooksLikeMessages(const std::uint8_t* record, std::size_t size) {
  std::size_t end = size;
  while (end > 0 && (record[end - 1] == ' ' || record[end - 1] == 0)) --end;
  if (end == 0) return false;
  std::size_t printable = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (record[i] == 0) return false;
    if (record[i] >= 0x20 && record[i] < 0x7F) ++printable;
  }
  return printable * 4 >= end * 3;
}

/// Every file of the directory that looks like a message database; gives
/// the command line of a run when exactly one can be named after "I:".
std::string ListDatabases(Check& check, const std::string& sender, const host::Directory& here,
                          const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> usable;
  for (const DirectoryEntry& entry : entries) {
    if (entry.kind != EntryKind::Regular || entry.size < static_cast<std::int64_t>(kMessageWidth) ||
        SameLetters(entry.name, "twdata.dat") || SameLetters(entry.name, "twsmf.dat")) {
      continue;
    }
    std::string head;
    std::optional<TextOfLinesLook> look;
    {
      host::HeldFile file;
      if (host::OpenFile(here, entry.name, host::Mode::ReadOnly, file.file) != host::Fault::None) {
        continue;
      }
      head = ReadFirstRecord(file.file);
      // A text's first record has a line end; only then is the whole file
      // looked at.
      if (head.find('\n') != std::string::npos) look = LookAtText(file.file, entry.size);
    }
    if (look && look->IsText()) {
      const Finding found = TextFinding(entry.shown, false, *look, entries);
      check.Note(entry.shown + ": " + found.text);
      if (look->LinesFillRecords() && !DatabaseNameWarning(entry.name)) {
        usable.push_back(entry.shown);
      }
      continue;
    }
    if (head.size() < kMessageWidth ||
        !LooksLikeMessages(reinterpret_cast<const std::uint8_t*>(head.data()), kMessageWidth)) {
      continue;
    }

    const std::int64_t count = entry.size / static_cast<std::int64_t>(kMessageWidth);
    const std::int64_t tail = entry.size % static_cast<std::int64_t>(kMessageWidth);
    std::string text = "database " + entry.shown + ": " +
                       Plural(static_cast<std::size_t>(count), "message", "messages");
    if (tail != 0) text += " and " + Plural(static_cast<std::size_t>(tail), "byte", "bytes") +
                           " after them, which a run never posts";
    if (count >= kRecordCountLimit) {
      check.Note(text + ": too many, " + RunFails(Failure::BadRecordNumber));
    } else if (const std::optional<std::string> warning = DatabaseNameWarning(entry.name)) {
      check.Note(text + ", but " + *warning);
    } else {
      check.Fine(text + " (I:" + entry.shown + ")");
      usable.push_back(entry.shown);
    }
  }
  if (usable.empty()) {
    check.Problem("no file here looks like a message database (whole 160-byte messages of text); "
                  "name yours with --database");
    return {};
  }
  return usable.size() == 1 ? "oskiver F:" + ShownName(sender) + " I:" + usable.front()
                            : std::string();
}

/// Who a run is, in the words of the findings.
std::string RunUser(const std::optional<HostUser>& user) {
  return user ? UserWords(*user) : std::string("a run");
}

/// The room on the disk for the next post, where the host tells it.
void CheckRoom(Check& check, const host::Directory& here, const GameFile* game,
               const std::string& who) {
  const std::optional<DiskRoom> room = RoomOn(here);
  if (!room) return;
  std::optional<MessageFileSpace> file;
  if (game) file = MessageFileSpace{LengthOf(*game), AllocatedSizeOf(game->file.file)};
  if (std::optional<Finding> found = PostRoomFinding(*room, file, who)) {
    check.findings.push_back(std::move(*found));
  }
}

/// A BSD lock (flock) held on twsmf.dat right now, told as a note: the
/// programs lock with POSIX record locks, which on a disk of this machine
/// and flock's do not meet.  `local` is true for a file system of this
/// machine's own.
void NoteBsdLock(Check& check, const GameFile& game, bool local) {
  const std::optional<BsdLock> held = BsdLockOn(game.file.file);
  if (!held) return;
  std::string text = game.label + ": a BSD lock (flock) is held on it right now (" +
                     (held->exclusive ? "an exclusive one" : "a shared one") +
                     (held->process > 0 ? ", by process " + std::to_string(held->process)
                                        : std::string()) +
                     "): a run locks with POSIX record locks (fcntl, open file description "
                     "locks)";
  text += local ? ", which on a disk of this machine do not meet flock's: a run posts all the "
                  "same, and that lock keeps no run out"
                : "; a network or FUSE file system may carry flock to its server as a lock that "
                  "runs on this machine or another meet: whether a run waits for it is the file "
                  "system's";
  check.Note(text);
}

void CheckMessageFile(Check& check, const host::Directory& here,
                      const std::vector<DirectoryEntry>& entries,
                      const std::optional<HostUser>& runner, const std::optional<HostUser>& owner,
                      bool local) {
  GameFile game = FindGameFile(check, here, entries, "twsmf.dat", "twsmf.dat");
  const std::string who = RunUser(runner);
  if (game.found == Found::Refused) return;
  if (game.found == Found::Missing) {
    switch (MayWrite(here, ".", std::nullopt)) {
      case WriteAccess::Granted:
        check.Note("twsmf.dat: missing: a run creates it" +
                   (runner ? ", as " + runner->name + "'s file" : std::string()));
        CheckRoom(check, here, nullptr, who);
        break;
      case WriteAccess::Denied:
        check.Problem("twsmf.dat: missing, and " + who +
                      " cannot make files in the directory: " +
                      RunFails(host_errors::OfCreate(host::Fault::AccessDenied)));
        break;
      case WriteAccess::ReadOnlyDisk:
        check.Problem("twsmf.dat: missing, and the disk is read-only: " +
                      RunFails(host_errors::OfCreate(host::Fault::ReadOnlyDisk)));
        break;
    }
    return;
  }
  const std::int64_t size = LengthOf(game);
  const std::int64_t count = size / kPostRecordLength;
  const std::int64_t tail = size % kPostRecordLength;
  if (count >= kRecordCountLimit) {
    check.Problem(game.label + ": " + std::to_string(count) + " posts: " +
                  RunFails(Failure::BadRecordNumber));
  } else {
    check.Fine(game.label + ": " + Plural(static_cast<std::size_t>(count), "post", "posts"));
  }
  if (tail != 0) {
    check.Note(game.label + ": then " + Plural(static_cast<std::size_t>(tail), "byte", "bytes") +
               ", less than a post: the next post is written over them");
  }

  const std::string& name = game.entry->name;
  if (here.others_write && !game.entry->link && runner && game.entry->owner &&
      host::RootMayWriteIn(here) == host::Fault::None &&
      host::MayReplace(here, name) == host::Fault::Untrusted) {
    // Where others can write the directory, a run writes only its own file,
    // or the directory owner's where no one who may write there gains by it.
    check.Problem(game.label + ": it belongs to " + UserWords(UserOfId(*game.entry->owner)) +
                  ", and others can write the directory: " + who + " does not write it: " +
                  RunFails(Failure::PathFileAccessError),
                  (runner->id == kSuperuser
                       // The game writes it as its owner: given to root, the game would
                       // be kept out of its own file.
                       ? "make its owner the directory's (chown " +
                             UserOfId(*game.entry->owner).name +
                             " .), so that a run by root acts as that user"
                       : "give it to " + who + " with: chown " + runner->name + " " +
                             game.entry->shown));
    return;
  }
  switch (MayWrite(here, name, std::nullopt)) {
    case WriteAccess::Granted:
      check.Fine(game.label + ": " + who + " can write it");
      CheckRoom(check, here, &game, who);
      break;
    case WriteAccess::ReadOnlyDisk:
      check.Problem(game.label + ": the disk is read-only: " +
                    RunFails(host_errors::OfWrite(host::Fault::ReadOnlyDisk)));
      break;
    case WriteAccess::Denied: {
      std::string text = game.label + ": " + who + " cannot write it";
      std::string remedy;
      if (game.entry->owner && owner && *game.entry->owner != owner->id) {
        // Left by a run of another user, root's from before it acted as the
        // owner, say: the owner's runs need it back.
        text += " (it belongs to " + UserWords(UserOfId(*game.entry->owner)) + ", not to " +
                UserWords(*owner) + ")";
        remedy = "give it back with: chown " + owner->name + " " + game.entry->shown;
      }
      text += ": " + RunFails(Failure::PathFileAccessError);
      if (remedy.empty()) {
        check.Problem(std::move(text));
      } else {
        check.Problem(std::move(text), remedy);
      }
      break;
    }
  }
  if (owner && runner && owner->id != runner->id) {
    // The owner's own runs, and root's, which act as the owner.
    const bool writes = MayWrite(here, name, owner) == WriteAccess::Granted;
    check.Note(game.label + ": " + UserWords(*owner) + ", the directory's owner, " +
               (writes ? "can" : "cannot") + " write it");
  }
  if (CheckLock(check, game.label, game.file.file, true)) {
    check.Fine(game.label + ": no lock held on it right now");
  }
  NoteBsdLock(check, game, local);
}

/// The finding of a directory whose owner the user database has no entry
/// for: a run by root refuses to act as that user.
std::string UnlistedOwner(std::uint32_t owner) {
  return "the directory belongs to user " + std::to_string(owner) +
         ", who has no entry in the user database: a run by root is refused (" +
         std::to_string(NumberOf(Failure::PermissionDenied)) +
         ") until the directory has a known owner (chown USER .)";
}

/// Who owns the directory and who a run started as this check is acts as;
/// the superuser takes the owner's identity here as a run does.  Gives false
/// when nothing more can be looked at.
bool CheckUsers(Check& check, std::optional<HostUser>& runner, std::optional<HostUser>& owner,
                const host::Directory& here) {
  runner = ProcessUser();
  // The directory's owner as it was looked at when opened: the user the
  // process acts as is not looked up twice.
  owner = runner && here.owner == runner->id ? runner : OwnerOf(here);
  if (!runner || !owner) return true;
  if (runner->id == kSuperuser && owner->id != kSuperuser) {
    // The check takes the owner's identity as a run does, and is refused as
    // a run is.
    const OwnerSwitch taken = ActAsDirectoryOwner(".");
    if (taken.identity == OwnerIdentity::Unlisted) {
      check.Problem(UnlistedOwner(taken.owner));
      return false;
    }
    if (taken.identity == OwnerIdentity::LookupFailed) {
      check.Problem("cannot look up user " + std::to_string(taken.owner) +
                    ", who owns the directory, in the user database: " +
                    taken.lookup + ": a run by root is refused (" +
                    std::to_string(NumberOf(Failure::PermissionDenied)) +
                    ") until the user database answers");
      return false;
    }
    check.Note("the directory belongs to " + UserWords(*owner) + ": a run by root acts as " +
               owner->name + " (its user, group and groups), and so does this check");
    if (taken.identity != OwnerIdentity::Taken) {
      check.Problem("cannot act as " + UserWords(*owner) +
                    (taken.capability.empty()
                         ? std::string()
                         : ": the switch leaves the capability " + taken.capability + " held") +
                    ": a run by root fails before it opens a file");
      return false;
    }
    runner = owner;
  } else if (runner->id == kSuperuser) {
    check.Fine("the directory belongs to root: a run by root works as root");
  } else if (runner->id == owner->id) {
    check.Fine("the directory belongs to " + UserWords(*owner) + ", who runs this check");
    if (!owner->known) check.Note(UnlistedOwner(owner->id));
  } else {
    check.Note("the directory belongs to " + UserWords(*owner) + ", not to " +
               UserWords(*runner) + ", who runs this check: a run by " + runner->name + " works with " + runner->name +
               "'s rights, and a twsmf.dat it creates is " + runner->name + "'s" +
               (owner->known ? "; a run by root acts as " + owner->name : std::string()));
    if (!owner->known) check.Note(UnlistedOwner(owner->id));
  }
  return true;
}

/// The directory opened again once the check acts as a run would, for the
/// rule of a directory others can write, which depends on who acts.
void ReopenAsRun(Check& check, host::Directory& here) {
  host::HeldDirectory again;
  if (host::OpenStartDirectory(0, false, again.directory) == host::Fault::None) {
    std::swap(here, again.directory);
  }
  NoteOthersWrite(check, "the directory", here);
  if (const host::Fault renamers = host::RootMayWriteIn(here); renamers != host::Fault::None) {
    // Root's own entries could be renamed into the game's names there.
    check.Problem("the directory: " + renamers.words + ": since version 1.1.0 a run by root is refused before it opens a file: " +
                  RunFails(Failure::PermissionDenied) + "; " +
                  host::RenameFixes("."));
    return;
  }
  host::FileStatus status;
  if (here.others_write && !host::kDriveLetters &&
      host::StatusOf(here, status) == host::Fault::None && (status.permissions & 01000) == 0 &&
      (status.permissions & 0022) != 0) {
    check.Note("the directory is not sticky: those who may write it can rename the entries of "
               "the user a run acts as, and so steer that run within that user's rights; to "
               "stop that: chmod +t .");
  }
}

/// The kinds of file system the notes tell apart.
enum class SharedKind {
  Local,
  Gluster,
  Nfs,
  Smb,
  Sshfs,
  Bindfs,
  OtherFuse,
  OtherNetwork,
  WindowsShare,
};

SharedKind KindOf(const std::string& type) {
  if (type == "fuse.glusterfs") return SharedKind::Gluster;
  if (type == "nfs" || type == "nfs4") return SharedKind::Nfs;
  if (type == "cifs" || type == "smb3" || type == "smbfs") return SharedKind::Smb;
  if (type == "fuse.sshfs") return SharedKind::Sshfs;
  if (type == "fuse.bindfs") return SharedKind::Bindfs;
  if (type == "fuse" || type.starts_with("fuse.")) return SharedKind::OtherFuse;
  if (type == "network drive") return SharedKind::WindowsShare;
  for (const char* network : {"ceph", "9p", "afs", "coda", "lustre", "gfs2", "ocfs2", "glusterfs",
                              "ncpfs", "davfs", "beegfs", "gpfs", "orangefs", "pvfs2"}) {
    if (type == network) return SharedKind::OtherNetwork;
  }
  return SharedKind::Local;
}

/// True when the comma-separated options hold `option` whole.
bool HasOption(const std::string& options, std::string_view option) {
  std::size_t at = 0;
  while (at <= options.size()) {
    const std::size_t comma = std::min(options.find(',', at), options.size());
    if (std::string_view(options).substr(at, comma - at) == option) return true;
    at = comma + 1;
  }
  return false;
}

/// The note where the host does not tell the directory's file system: its
/// mount is not among those it lists (a chroot, a container whose root is no
/// mount of its own) or its table of mounts cannot be read.
constexpr std::string_view kUntoldFileSystem =
    "cannot tell which file system the directory is on (the host lists no mount that holds it, "
    "as in a chroot or a container whose root is no mount of its own): whether its locks hold "
    "between machines is not looked at; where runs on several machines share it, run "
    "oskiver-db lock in this directory on one machine and meanwhile oskiver-db check in it on "
    "another: it must say that twsmf.dat is \"locked right now\"";

/// The GlusterFS volume of a mount's source ("server:/volume", "server:volume").
std::string GlusterVolume(const std::string& source) {
  const std::size_t colon = source.rfind(':');
  std::string volume = source.substr(colon == std::string::npos ? 0 : colon + 1);
  while (volume.starts_with('/')) volume.erase(0, 1);
  return volume.empty() ? std::string("VOLUME") : volume;
}

/// True when a GlusterFS time option's value is 0 seconds ("0", "0s", "0.0").
bool TimeoutIsZero(const std::string& value) {
  char* end = nullptr;
  const double seconds = std::strtod(value.c_str(), &end);
  if (end == value.c_str()) return false;
  const std::string_view unit(end);
  return seconds == 0 && (unit.empty() || unit == "s");
}

}  // namespace

std::optional<Finding> PostRoomFinding(const DiskRoom& room,
                                       const std::optional<MessageFileSpace>& file,
                                       const std::string& who) {
  const std::int64_t unit = static_cast<std::int64_t>(room.unit);
  if (unit <= 0) return std::nullopt;
  const auto blocks = [unit](std::int64_t bytes) { return (bytes + unit - 1) / unit; };
  const std::int64_t free_blocks = static_cast<std::int64_t>(room.free_bytes / room.unit);
  const std::string free_words =
      std::to_string(free_blocks * unit) + " bytes free for " + who;
  const std::string full = RunFails(Failure::DiskFull);
  const std::string fails_full =
      FailsWith(NumberOf(Failure::DiskFull), MessageOf(NumberOf(Failure::DiskFull)));
  const auto new_blocks = [&](std::int64_t count) {
    return Plural(static_cast<std::size_t>(count), "new block", "new blocks") + " of " +
           std::to_string(unit) + " bytes";
  };
  if (!file) {
    // The new file's entry, then its first block.
    if (room.free_files && *room.free_files == 0) {
      return Finding{FindingLevel::Problem,
                     "twsmf.dat: missing, and the disk has room for no new file (no free "
                     "inode): " + RunFails(host_errors::OfCreate(host::Fault::DiskFull))};
    }
    const std::int64_t needed = blocks(kPostRecordLength);
    if (needed > free_blocks) {
      return Finding{FindingLevel::Problem,
                     "twsmf.dat: missing, and the disk is full (" + free_words +
                         ", and a post takes " + new_blocks(needed) +
                         "): a run creates it empty, then " + fails_full};
    }
    return std::nullopt;
  }
  // The post goes at the last whole record, over a part of one.
  const std::int64_t size = file->size;
  const std::int64_t at = size / kPostRecordLength * kPostRecordLength;
  const std::int64_t end = at + kPostRecordLength;
  // Blocks past the one the file ends in; a file with holes may lack those
  // under the post as well.
  const std::int64_t past = std::max<std::int64_t>(0, blocks(end) - blocks(size));
  const bool holes = file->allocated && *file->allocated < blocks(size) * unit;
  const std::int64_t under = holes ? blocks(end) - at / unit : past;
  if (past > free_blocks) {
    return Finding{FindingLevel::Problem,
                   "twsmf.dat: the disk is full (" + free_words + ", and the next post takes " +
                       new_blocks(past) + "): " + full};
  }
  if (under > free_blocks) {
    return Finding{FindingLevel::Note,
                   "twsmf.dat: it has holes on the disk (it takes " +
                       std::to_string(*file->allocated) + " bytes for " + std::to_string(size) +
                       "), and the disk has " + free_words + ": the next post may take up to " +
                       new_blocks(under) + ", and where it lands on a hole " + full};
  }
  if (room.free_bytes < static_cast<std::uint64_t>(kPostRecordLength)) {
    // Posts that fit in the blocks the file holds and those still free.
    const std::int64_t fit = (blocks(size) * unit + free_blocks * unit - at) / kPostRecordLength;
    return Finding{FindingLevel::Note,
                   "twsmf.dat: the disk has " + free_words + ", but the next post fits in the " +
                       "block of " + std::to_string(unit) + " bytes the file ends in: a run " +
                       "posts" +
                       (fit > 1 ? ", and " + std::to_string(fit - 1) + " more after it, before one "
                                : std::string(", and the one after it ")) +
                       fails_full};
  }
  return std::nullopt;
}

std::vector<Finding> FileSystemFindings(const MountedFileSystem& mounted,
                                        const std::optional<GlusterGraph>& graph, bool shared) {
  const SharedKind kind = KindOf(mounted.type);
  if (kind == SharedKind::Local) return {};
  const std::string where =
      kind == SharedKind::WindowsShare
          ? " (" + mounted.source + ")"
          : " (" + mounted.type + ", " + mounted.source + " on " + mounted.mount_point + ")";
  const std::string overwritten =
      "runs on two machines can write their posts over each other's, and nothing on one "
      "machine can tell";
  std::vector<Finding> findings;
  const auto note = [&findings](std::string text) {
    findings.push_back({FindingLevel::Note, std::move(text)});
  };
  switch (kind) {
    case SharedKind::Gluster: {
      const std::string volume = GlusterVolume(mounted.source);
      const std::string safe = "gluster volume set " + volume +
                               " performance.md-cache-timeout 0, or gluster volume set " + volume +
                               " performance.stat-prefetch off";
      // A run appends its post, which the brick puts at the file's true end
      // whatever size the client's metadata cache holds: the cache costs no
      // post of a run.  It still gives a size that lags another machine's
      // post to a program that reads one (the game, a tool of the board).
      const std::string others =
          "the game and other programs that write twsmf.dat at a size they read";
      note("the directory is on GlusterFS" + where +
           ": its locks hold between its clients, and a run appends its post, which the server "
           "puts at the file's true end whatever size a client's metadata cache holds" +
           (graph ? std::string()
                  : "; for " + others + ", either of these keeps every client's size current: " +
                        safe));
      if (!graph) break;
      if (!graph->md_cache) {
        findings.push_back({FindingLevel::Fine, "GlusterFS's metadata cache is not in this "
                                                "client's graph (no md-cache in " +
                                                    graph->folder + ")"});
      } else if (graph->md_timeout && TimeoutIsZero(*graph->md_timeout)) {
        findings.push_back({FindingLevel::Fine,
                            "GlusterFS's metadata cache is in this client's graph with a timeout "
                            "of 0 (" + *graph->md_cache + " in " + graph->folder +
                                "): it keeps no size of twsmf.dat for a run"});
      } else {
        const std::string timeout =
            graph->md_timeout ? "a timeout of " + *graph->md_timeout + " seconds"
                              : std::string("its default timeout of 1 second");
        // The game itself writes its own messages at a size it read: where a
        // second machine runs the game, a stale size there loses a post.
        findings.push_back({shared ? FindingLevel::Problem : FindingLevel::Warning,
                            "GlusterFS's metadata cache is in this client's graph with " + timeout + " (" +
             *graph->md_cache + " in " + graph->folder + "): runs lose no post by it, but " +
             others + " through this client can write over " +
             (shared ? "the post of another machine that shares the directory"
                     : "another machine's post") +
             "; either of these keeps every client's size current: " + safe +
             " (a client mounted before the change shows it once it is mounted again)"});
      }
      break;
    }
    case SharedKind::Nfs: {
      note("the directory is on NFS" + where +
                      ": its locks hold between machines where it is mounted with them: never "
                      "with nolock, and with local_lock=none");
      for (const char* local : {"nolock", "local_lock=all", "local_lock=posix"}) {
        if (HasOption(mounted.options, local)) {
          note("this mount has " + std::string(local) +
                          ": its locks stay on this machine, and " + overwritten +
                          "; mount it with locks (without nolock, with local_lock=none)");
          break;
        }
      }
      break;
    }
    case SharedKind::Smb:
      note("the directory is on SMB" + where +
                      ": its byte-range locks hold between machines unless it is mounted with "
                      "nobrl");
      if (HasOption(mounted.options, "nobrl")) {
        note("this mount has nobrl: its locks stay on this machine, and " +
                        overwritten + "; mount it without nobrl");
      }
      break;
    case SharedKind::Sshfs:
      note("the directory is on sshfs" + where +
                      ": sshfs keeps no locks between machines: " + overwritten +
                      "; let one machine post, or share the directory on a file system that "
                      "carries locks");
      break;
    case SharedKind::Bindfs:
      note("the directory is on bindfs" + where +
                      ": bindfs keeps its locks to each mount: runs through two mounts, or on "
                      "two machines, can write their posts over each other's, and nothing "
                      "through one mount can tell");
      break;
    case SharedKind::OtherFuse:
      note("the directory is on a FUSE file system" + where +
                      ": whether its locks hold between its mounts and machines, and whether it "
                      "gives a run the size of twsmf.dat of right now, is its own");
      break;
    case SharedKind::OtherNetwork:
      note("the directory is on a network file system" + where +
                      ": whether its locks hold between machines, and whether it gives a run "
                      "the size of twsmf.dat of right now, is its own");
      break;
    case SharedKind::WindowsShare:
      note("the directory is on a network drive" + where +
                      ": an SMB share keeps the locks of twsmf.dat on its server, against every "
                      "machine that uses it");
      break;
    case SharedKind::Local: break;
  }
  note("to see whether the locks hold between machines: run oskiver-db lock in this "
                  "directory on one machine and meanwhile oskiver-db check in it on another: "
                  "it must say that twsmf.dat is \"locked right now\"; where it says \"no lock "
                  "held\", runs on the two machines can lose posts");
  return findings;
}

std::string CheckReport(const std::vector<Finding>& findings, const std::string& run) {
  std::string report;
  std::size_t problems = 0;
  for (const Finding& finding : findings) {
    switch (finding.level) {
      case FindingLevel::Fine: report += "ok: "; break;
      case FindingLevel::Note: report += "note: "; break;
      case FindingLevel::Warning: report += "warning: "; break;
      case FindingLevel::Problem:
        report += "problem: ";
        ++problems;
        break;
    }
    report += finding.text + "\n";
  }
  if (problems != 0) {
    report += "a run here would not post: " + Plural(problems, "problem", "problems") + " above\n";
  } else if (run.empty()) {
    report += "a run here would post, with I: naming one of the databases above\n";
  } else {
    report += "a run here would post: " + run + "\n";
  }
  return report;
}

std::optional<std::string> CheckFix(CheckedFile file, const std::string& database) {
  host::HeldDirectory held;
  const host::Directory& here = held.directory;
  std::vector<DirectoryEntry> entries;
  std::string error;
  if (host::OpenStartDirectory(0, false, held.directory) != host::Fault::None ||
      !ListEntries(here, entries, error)) {
    return std::nullopt;
  }
  Check check;
  switch (file) {
    case CheckedFile::Players: CheckPlayers(check, here, entries); break;
    case CheckedFile::Database: CheckNamedDatabase(check, database, "-4", here, entries); break;
    case CheckedFile::Messages:
      CheckMessageFile(check, here, entries, ProcessUser(), OwnerOf(here), true);
      break;
  }
  return check.first_fix;
}

int CheckGame(const DbInvocation& invocation) {
  Check check;
  std::string run;
  const std::string directory = invocation.files.empty() ? "." : invocation.files[0];
  // Everything below is looked at from inside the directory, as a run started
  // there finds it.
  if (const std::string error = EnterDirectory(directory); !error.empty()) {
    check.Problem(error);
  } else {
    host::HeldDirectory held;
    host::Directory& here = held.directory;
    if (const host::Fault fault = host::OpenStartDirectory(0, false, here);
        fault != host::Fault::None) {
      check.Problem("cannot open the directory " + CurrentDirectoryShown() + ": " + fault.words);
    } else {
      check.Fine("directory " + CurrentDirectoryShown());
      std::optional<HostUser> runner;
      std::optional<HostUser> owner;
      std::vector<DirectoryEntry> entries;
      std::string listing_error;
      if (!CheckUsers(check, runner, owner, here)) {
        // A run would end before it opens anything: nothing more to see.
      } else {
        ReopenAsRun(check, here);
        if (!ListEntries(here, entries, listing_error)) {
          check.Problem("the directory cannot be listed: " + listing_error);
        } else {
          const std::optional<PlayerList> players = CheckPlayers(check, here, entries);
          if (invocation.sender) CheckSender(check, *invocation.sender, players);
          const std::string sender = invocation.sender.value_or("-4");
          run = invocation.database
                    ? CheckNamedDatabase(check, *invocation.database, sender, here, entries)
                    : ListDatabases(check, sender, here, entries);
          const std::optional<MountedFileSystem> mounted = FileSystemOf(here);
          const bool local = mounted && KindOf(mounted->type) == SharedKind::Local;
          CheckMessageFile(check, here, entries, runner, owner, local);
          if (mounted) {
            for (Finding& finding : FileSystemFindings(*mounted, mounted->gluster_graph,
                                                           invocation.shared)) {
              check.findings.push_back(std::move(finding));
            }
          } else {
            check.Note(std::string(kUntoldFileSystem));
          }
        }
      }
    }
  }
  bool posts = true;
  for (const Finding& finding : check.findings) {
    if (finding.level == FindingLevel::Problem) posts = false;
  }
  const int shown = ShowOutput(CheckReport(check.findings, run));
  return shown != kCommandDone ? shown : (posts ? kCommandDone : kCommandFailed);
}

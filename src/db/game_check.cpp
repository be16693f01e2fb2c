#include "db/game_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
#include "platform/directory_listing.h"
#include "platform/held_locks.h"
#include "platform/host_users.h"
#include "platform/write_access.h"
#include "db/message_source.h"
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
  if (host::FindEntry(directory, spelled, found) != host::Fault::None) {
    check.Problem(label + ": the directory cannot be listed (" + host::LastFaultText() + "): " +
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
    check.Problem(game.label + ": " + host::LastFaultText() + ": " +
                  RunFails(host_errors::OfOpen(fault)) + "; " +
                  (game.entry->link
                       ? "give the link to the user a run acts as or to root (chown -h root " +
                             game.entry->shown + "), make that user the directory's owner, or "
                             "take the others' write away from its directory (chmod g-w,o-w on it)"
                       : "put a symbolic link or a copy in its place"));
    return game;
  } else if (fault != host::Fault::None) {
    check.Problem(game.label + ": cannot be read (" + host::LastFaultText() + "): " +
                  RunFails(host_errors::OfOpen(fault)));
    return game;
  }
  game.file = std::move(file);
  game.found = Found::Open;
  return game;
}

/// A lock held on the file right now that a run would wait for, as a
/// problem: a run waits 5 seconds and gives up.
bool CheckLock(Check& check, const GameFile& game, bool exclusive) {
  const HeldLock held = LockHeldOn(game.file.file, exclusive);
  if (held == HeldLock::None) return true;
  check.Problem(game.label + ": locked right now by another program (" +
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
    check.Problem("twdata.dat: missing: " + RunFails(Failure::FileNotFound));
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
    CheckLock(check, game, false);
  } catch (const RunError& error) {
    check.Problem(game.label + ": " +
                  (error.number == NumberOf(Failure::BadRecordNumber)
                       ? std::string("players 2 to 260 all have names and the list does not end: ")
                       : "cannot be read (" + host::LastFaultText() + "): ") +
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

/// The bytes of a file's start that tell a text of lines from a database.
constexpr std::size_t kTextHead = 4096;

/// The first bytes of an open file, up to kTextHead, and whether they are
/// all of it; false when they cannot be read.
bool ReadHead(host::File file, std::int64_t size, std::string& head, bool& whole) {
  head.assign(static_cast<std::size_t>(std::min<std::int64_t>(size, kTextHead)), '\0');
  std::size_t got = 0;
  if (host::ReadAt(file, reinterpret_cast<std::uint8_t*>(head.data()), head.size(), 0, got) !=
      host::Fault::None) {
    return false;
  }
  head.resize(got);
  whole = static_cast<std::int64_t>(got) >= size;
  return true;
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
/// names it).
std::string TextWords(const std::string& text, bool named,
                      const std::vector<DirectoryEntry>& entries) {
  return std::string("a text of lines, not a database: ") +
         (named ? "a run posts" : "a run given it would post") +
         " it 160 bytes at a time, line ends and all; build a database of its lines with: "
         "oskiver-db build " + CommandWord(text) + " " + NewDatabaseName(entries);
}

/// The count of a database a run takes, and its trailing part; for a file
/// that reads as a text of lines, `text` says what it is instead of the
/// count of its messages.
void CheckMessages(Check& check, const GameFile& game,
                   const std::optional<std::string>& text = std::nullopt) {
  const std::int64_t size = LengthOf(game);
  const std::int64_t count = size / static_cast<std::int64_t>(kMessageWidth);
  const std::int64_t tail = size % static_cast<std::int64_t>(kMessageWidth);
  if (count == 0) {
    check.Problem(game.label + ": no whole message: " + RunFails(Failure::DiskReadError));
  } else if (count >= kRecordCountLimit) {
    check.Problem(game.label + ": " + std::to_string(count) + " messages: " +
                  RunFails(Failure::BadRecordNumber));
  } else if (text) {
    check.Note(game.label + ": " + *text);
  } else {
    check.Fine(game.label + ": " + Plural(static_cast<std::size_t>(count), "message", "messages"));
  }
  if (tail != 0) {
    check.Note(game.label + ": then " +
               Plural(static_cast<std::size_t>(tail), "byte", "bytes") +
               ", less than a message: a run never posts them");
  }
  if (count > 0) CheckLock(check, game, false);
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
                                             : "it belongs to user " + std::to_string(status.owner);
  }
  check.Note("others can write " + what + " (" + why +
             "): a run follows there only the links of the user it acts as and of root, opens "
             "no file with several hard links and writes only its own files; to keep the "
             "others out: chmod g-w,o-w on it");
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
  if (game.found == Found::Missing) {
    check.Problem(label + ": missing: " + RunFails(Failure::FileNotFound));
  }
  if (game.found != Found::Open) return {};
  // The file's own name as given, and as the DOS name rule cuts it.
  const std::size_t cut = name.find_last_of("\\/:");
  const std::string as_given = name.substr(cut == std::string::npos ? 0 : cut + 1);
  if (as_given != location.spelled) {
    check.Note(label + ": a run cuts the name to a DOS name (at most 8 characters, a dot, at most "
               "3) and reads " + ShownName(location.spelled) +
               (game.entry->name != location.spelled ? " (found as " + game.entry->shown + ")"
                                                     : std::string()));
  }
  const std::size_t before = check.findings.size();
  std::string head;
  bool whole = false;
  std::optional<std::string> text;
  if (ReadHead(game.file.file, LengthOf(game), head, whole) && LooksLikeTextOfLines(head, whole)) {
    // The text's path as a command names it: the directories as given, then
    // the entry found.
    std::string path = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
    if (!host::kDriveLetters) std::replace(path.begin(), path.end(), '\\', '/');
    text = TextWords(ShownName(path) + game.entry->shown, true, here_entries);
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
    bool whole = false;
    {
      host::HeldFile file;
      if (host::OpenFile(here, entry.name, host::Mode::ReadOnly, file.file) != host::Fault::None ||
          !ReadHead(file.file, entry.size, head, whole)) {
        continue;
      }
    }
    const bool read = head.size() >= kMessageWidth;
    if (!read ||
        !LooksLikeMessages(reinterpret_cast<const std::uint8_t*>(head.data()), kMessageWidth)) {
      continue;
    }
    if (LooksLikeTextOfLines(head, whole)) {
      check.Note(entry.shown + ": " + TextWords(entry.shown, false, entries));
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
  return user ? user->name : std::string("a run");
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
      *game.entry->owner != runner->id) {
    // Where others can write the directory, a run writes only its own file.
    check.Problem(game.label + ": it belongs to " + UserOfId(*game.entry->owner).name +
                  ", and others can write the directory: " + who + " does not write it: " +
                  RunFails(Failure::PathFileAccessError) + "; " +
                  (runner->id == kSuperuser
                       // The game writes it as its owner: given to root, the game would
                       // be kept out of its own file.
                       ? "make its owner the directory's (chown " +
                             UserOfId(*game.entry->owner).name +
                             " .), so that a run by root acts as that user"
                       : "give it to " + who + " with: chown " + who + " " + game.entry->shown));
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
        text += " (it belongs to " + UserOfId(*game.entry->owner).name + ", not to " +
                owner->name + ")";
        remedy = "; give it back with: chown " + owner->name + " " + game.entry->shown;
      }
      check.Problem(text + ": " + RunFails(Failure::PathFileAccessError) + remedy);
      break;
    }
  }
  if (owner && runner && owner->id != runner->id) {
    // The owner's own runs, and root's, which act as the owner.
    const bool writes = MayWrite(here, name, owner) == WriteAccess::Granted;
    check.Note(game.label + ": " + owner->name + ", the directory's owner, " +
               (writes ? "can" : "cannot") + " write it");
  }
  if (CheckLock(check, game, true)) check.Fine(game.label + ": no lock held on it right now");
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
  owner = OwnerOf(here);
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
    check.Note("the directory belongs to " + owner->name + ": a run by root acts as " +
               owner->name + " (its user, group and groups), and so does this check");
    if (taken.identity != OwnerIdentity::Taken) {
      check.Problem("cannot act as " + owner->name +
                    ": a run by root fails before it opens a file");
      return false;
    }
    runner = owner;
  } else if (runner->id == kSuperuser) {
    check.Fine("the directory belongs to root: a run by root works as root");
  } else if (runner->id == owner->id) {
    check.Fine("the directory belongs to " + owner->name + ", who runs this check");
    if (!owner->known) check.Note(UnlistedOwner(owner->id));
  } else {
    check.Note("the directory belongs to " + owner->name + ", not to " + runner->name +
               ", who runs this check: a run by " + runner->name + " works with " + runner->name +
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

bool LooksLikeTextOfLines(std::string_view head, bool whole) {
  bool line_end = false;
  std::size_t at = 0;
  while (at < head.size()) {
    const unsigned char c = static_cast<unsigned char>(head[at]);
    if (c < 0x80) {
      if (c == '\n') line_end = true;
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 26) return false;
      if (c == 0x7F) return false;
      ++at;
      continue;
    }
    const std::optional<Utf8Character> decoded = DecodeUtf8(head.substr(at));
    if (!decoded) {
      // A character cut off by the end of the head, the file going on: a
      // leading byte and continuing ones, fewer than it calls for.
      const std::size_t calls_for = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      const std::size_t left = head.size() - at;
      bool continues = c >= 0xC2 && c <= 0xF4 && left < calls_for;
      for (std::size_t i = at + 1; i < head.size(); ++i) {
        if ((static_cast<unsigned char>(head[i]) & 0xC0) != 0x80) continues = false;
      }
      return !whole && continues && line_end;
    }
    at += decoded->length;
  }
  return line_end;
}

std::vector<std::string> FileSystemNotes(const MountedFileSystem& mounted) {
  const SharedKind kind = KindOf(mounted.type);
  if (kind == SharedKind::Local) return {};
  const std::string where =
      kind == SharedKind::WindowsShare
          ? " (" + mounted.source + ")"
          : " (" + mounted.type + ", " + mounted.source + " on " + mounted.mount_point + ")";
  const std::string overwritten =
      "runs on two machines can write their posts over each other's, and nothing on one "
      "machine can tell";
  std::vector<std::string> notes;
  switch (kind) {
    case SharedKind::Gluster: {
      const std::string volume = GlusterVolume(mounted.source);
      notes.push_back("the directory is on GlusterFS" + where +
                      ": its locks hold between its clients, and a run appends its post, which "
                      "the server puts at the file's true end whatever size a client's metadata "
                      "cache holds; for the game and other programs to see each post at once "
                      "through another client, keep that cache off (gluster volume set " +
                      volume + " performance.stat-prefetch off)");
      if (mounted.metadata_cache) {
        const std::string graph = mounted.mount_point + "/.meta/graphs/active";
        notes.push_back(*mounted.metadata_cache
                            ? "GlusterFS's metadata cache is on in this client (" + volume +
                                  "-md-cache in " + graph +
                                  "): a size read through it can lag another machine's post"
                            : "GlusterFS's metadata cache is off in this client (no md-cache in " +
                                  graph + ")");
      }
      break;
    }
    case SharedKind::Nfs: {
      notes.push_back("the directory is on NFS" + where +
                      ": its locks hold between machines where it is mounted with them: never "
                      "with nolock, and with local_lock=none");
      for (const char* local : {"nolock", "local_lock=all", "local_lock=posix"}) {
        if (HasOption(mounted.options, local)) {
          notes.push_back("this mount has " + std::string(local) +
                          ": its locks stay on this machine, and " + overwritten +
                          "; mount it with locks (without nolock, with local_lock=none)");
          break;
        }
      }
      break;
    }
    case SharedKind::Smb:
      notes.push_back("the directory is on SMB" + where +
                      ": its byte-range locks hold between machines unless it is mounted with "
                      "nobrl");
      if (HasOption(mounted.options, "nobrl")) {
        notes.push_back("this mount has nobrl: its locks stay on this machine, and " +
                        overwritten + "; mount it without nobrl");
      }
      break;
    case SharedKind::Sshfs:
      notes.push_back("the directory is on sshfs" + where +
                      ": sshfs keeps no locks between machines: " + overwritten +
                      "; let one machine post, or share the directory on a file system that "
                      "carries locks");
      break;
    case SharedKind::Bindfs:
      notes.push_back("the directory is on bindfs" + where +
                      ": bindfs keeps its locks to each mount: runs through two mounts, or on "
                      "two machines, can write their posts over each other's, and nothing "
                      "through one mount can tell");
      break;
    case SharedKind::OtherFuse:
      notes.push_back("the directory is on a FUSE file system" + where +
                      ": whether its locks hold between its mounts and machines, and whether it "
                      "gives a run the size of twsmf.dat of right now, is its own");
      break;
    case SharedKind::OtherNetwork:
      notes.push_back("the directory is on a network file system" + where +
                      ": whether its locks hold between machines, and whether it gives a run "
                      "the size of twsmf.dat of right now, is its own");
      break;
    case SharedKind::WindowsShare:
      notes.push_back("the directory is on a network drive" + where +
                      ": an SMB share keeps the locks of twsmf.dat on its server, against every "
                      "machine that uses it");
      break;
    case SharedKind::Local: break;
  }
  notes.push_back("to see whether the locks hold between machines: run oskiver-db lock in this "
                  "directory on one machine and meanwhile oskiver-db check in it on another: "
                  "it must say that twsmf.dat is \"locked right now\"; where it says \"no lock "
                  "held\", runs on the two machines can lose posts");
  return notes;
}

std::string CheckReport(const std::vector<Finding>& findings, const std::string& run) {
  std::string report;
  std::size_t problems = 0;
  for (const Finding& finding : findings) {
    switch (finding.level) {
      case FindingLevel::Fine: report += "ok: "; break;
      case FindingLevel::Note: report += "note: "; break;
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
    if (host::OpenStartDirectory(0, false, here) != host::Fault::None) {
      check.Problem("cannot open the directory " + CurrentDirectoryShown() + ": " +
                    host::LastFaultText());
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
            for (std::string& note : FileSystemNotes(*mounted)) check.Note(std::move(note));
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

// The file slot through the POSIX table: each fallback of the open, the
// create of a missing message file and the refusal to create an input, the
// take-back of a short write and its failure, the append and the place it
// learns, a close that fails after a write, and a listing that fails part
// way.
#include "files/data_file.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "tests/files/scratch_game.h"
#include "tests/platform/scripted_calls-posix.h"

namespace {

using scripted::Fault;

/// A record's worth of bytes to write.
const std::string kRecord(186, 'R');

/// The files of a game whose message file holds two records.
scratch::Files TwoRecords() { return {{"TWSMF.DAT", std::string(372, 'x')}}; }

/// The failure number a step raises, or 0 when it raises none.
template <class Step>
int FailureOf(Step step) {
  try {
    step();
  } catch (const RunError& error) {
    return error.number;
  }
  return 0;
}

/// The words of the calls of a name, in order.
std::vector<std::string> Words(const scripted::Script& script, const std::string& name,
                               const std::string& holding) {
  std::vector<std::string> words;
  for (const scripted::Call& call : scripted::CallsNamed(script, name)) {
    if (call.what.find(holding) != std::string::npos) words.push_back(call.what);
  }
  return words;
}

TEST(DataFilePosix, EachRefusedAccessFallsBackToANarrowerOne) {
  const Fault kReadWrite{"openat", 0, "TWSMF.DAT O_RDWR", EACCES};
  const Fault kWriteOnly{"openat", 0, "TWSMF.DAT O_WRONLY", EACCES};
  const Fault kReadOnly{"openat", 0, "TWSMF.DAT O_RDONLY", EACCES};
  const struct {
    const char* name;
    std::vector<Fault> faults;
    int failure;
    Access access;
    std::vector<std::string> opens;  // the accesses asked for, in order
    const char* lock;
  } kCases[] = {
      {"read and write granted", {}, 0, Access::ReadWrite, {"O_RDWR"}, "F_WRLCK"},
      {"read and write refused", {kReadWrite}, 0, Access::WriteOnly, {"O_RDWR", "O_WRONLY"},
       "F_WRLCK"},
      {"writing refused", {kReadWrite, kWriteOnly}, 0, Access::ReadOnly,
       {"O_RDWR", "O_WRONLY", "O_RDONLY"}, "F_RDLCK"},
      {"a write-protected disk", {Fault{"openat", 0, "TWSMF.DAT O_RDWR", EROFS}}, 0,
       Access::ReadOnly, {"O_RDWR", "O_RDONLY"}, "F_RDLCK"},
      {"every access refused", {kReadWrite, kWriteOnly, kReadOnly},
       NumberOf(Failure::PathFileAccessError), Access::ReadWrite,
       {"O_RDWR", "O_WRONLY", "O_RDONLY"}, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scratch::GameDirectory game(TwoRecords());
    scripted::ScriptedCalls table;
    table.script.faults = c.faults;
    DataFile slot;
    EXPECT_EQ(FailureOf([&] { Open(slot, "TWSMF.DAT", 186, Sharing::Exclusive, Missing::Create); }),
              c.failure);
    std::vector<std::string> opens;
    // The look before each open, which reads and writes nothing, aside.
    for (const std::string& words : Words(table.script, "openat", "TWSMF.DAT O_")) {
      if (words != "TWSMF.DAT O_PATH") opens.push_back(words.substr(words.find(' ') + 1));
    }
    EXPECT_EQ(opens, c.opens);
    if (c.lock) {
      EXPECT_EQ(slot.access, c.access);
      EXPECT_EQ(Words(table.script, "fcntl", "SETLK"),
                std::vector<std::string>{std::string("TWSMF.DAT F_OFD_SETLK ") + c.lock});
    } else {
      EXPECT_FALSE(host::IsOpen(slot.handle.file));
    }
    Close(slot);
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
    EXPECT_EQ(game.Now(), TwoRecords());
  }
}

TEST(DataFilePosix, AMissingMessageFileIsCreatedAndAMissingInputIsNot) {
  scratch::GameDirectory game({});
  scripted::ScriptedCalls table;
  DataFile slot;
  EXPECT_EQ(FailureOf([&] { Open(slot, "MSGS.DAT", 160, Sharing::Shared, Missing::Fail); }),
            NumberOf(Failure::FileNotFound));
  EXPECT_TRUE(Words(table.script, "openat", "O_CREAT").empty());
  EXPECT_EQ(game.Now(), scratch::Files{});

  Open(slot, "twsmf.dat", 186, Sharing::Exclusive, Missing::Create);
  EXPECT_EQ(Words(table.script, "openat", "O_CREAT"),
            std::vector<std::string>{"twsmf.dat O_RDWR|O_CREAT|O_EXCL"});
  EXPECT_EQ(slot.access, Access::ReadWrite);
  Close(slot);
  EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
  EXPECT_EQ(game.Now(), (scratch::Files{{"twsmf.dat", ""}}));
}

TEST(DataFilePosix, AShortWriteIsTakenBackOrTheRunSaysWhyItIsNot) {
  // Two whole records and the first 50 bytes of a third: the record written
  // goes at the third's place, over the old tail.
  const std::string kTwo(372, 'x');
  const std::string kTail = kTwo + std::string(50, 't');
  const Fault kReadWrite{"openat", 0, "TWSMF.DAT O_RDWR", EACCES};
  const struct {
    const char* name;
    std::string before;  // the file's bytes before the write
    std::vector<Fault> faults;
    int failure;
    std::string after;   // and afterwards
    std::vector<std::string> cuts;
  } kCases[] = {
      {"part of the record taken back", kTwo, {Fault{"pwrite", 1, "", 0, 93}},
       NumberOf(Failure::DiskFull), kTwo, {"TWSMF.DAT to 372"}},
      {"nothing stored, nothing to take back", kTwo, {Fault{"pwrite", 1, "", 0, 0}},
       NumberOf(Failure::DiskFull), kTwo, {}},
      {"the take-back refused", kTwo,
       {Fault{"pwrite", 1, "", 0, 93}, Fault{"ftruncate", 1, "", EIO}},
       NumberOf(Failure::DeviceIoError), kTwo + kRecord.substr(0, 93), {"TWSMF.DAT to 372"}},
      {"the write refused", kTwo, {Fault{"pwrite", 1, "", ENOSPC}}, NumberOf(Failure::DiskFull),
       kTwo, {}},
      {"past the old tail: its length and bytes given back", kTail,
       {Fault{"pwrite", 1, "", 0, 93}}, NumberOf(Failure::DiskFull), kTail, {"TWSMF.DAT to 422"}},
      {"within the old tail: its bytes given back", kTail, {Fault{"pwrite", 1, "", 0, 20}},
       NumberOf(Failure::DiskFull), kTail, {}},
      {"the old tail's bytes refused back", kTail,
       {Fault{"pwrite", 1, "", 0, 93}, Fault{"pwrite", 2, "", EIO}},
       NumberOf(Failure::DeviceIoError), kTwo + kRecord.substr(0, 50), {"TWSMF.DAT to 422"}},
      {"the old tail unread in a file opened for writing only", kTail,
       {kReadWrite, Fault{"pwrite", 1, "", 0, 93}}, NumberOf(Failure::PathFileAccessError),
       kTwo + kRecord.substr(0, 50), {"TWSMF.DAT to 422"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scratch::GameDirectory game({{"TWSMF.DAT", c.before}});
    scripted::ScriptedCalls table;
    table.script.faults = c.faults;
    DataFile slot;
    Open(slot, "TWSMF.DAT", 186, Sharing::Exclusive, Missing::Create);
    EXPECT_EQ(FailureOf([&] {
                Write(slot, 3, reinterpret_cast<const std::uint8_t*>(kRecord.data()), 186);
              }),
              c.failure);
    EXPECT_EQ(Words(table.script, "ftruncate", ""), c.cuts);
    Abandon(slot);
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
    EXPECT_EQ(game.Now(), (scratch::Files{{"TWSMF.DAT", c.after}}));
  }
}

TEST(DataFilePosix, AnAppendLearnsItsPlaceFromTheFileAndCutsBackOnlyItsOwnBytes) {
  const std::string kTwo(372, 'x');
  const std::string kTail = kTwo + std::string(50, 't');
  const std::string kPart = kRecord.substr(0, 93);
  const Fault kShort{"write", 0, "TWSMF.DAT 186", 0, 93};
  const Fault kReadWrite{"openat", 0, "TWSMF.DAT O_RDWR", EACCES};
  // The calls of the append alone are counted from 1: the open's are done.
  const Fault kSizeAfter{"statx", 1, "", EIO};
  const Fault kReadBack{"pread", 1, "", 0, 0};
  const struct {
    const char* name;
    std::string before;
    std::vector<Fault> faults;
    std::int64_t seen;              // the length the caller saw before
    int failure;
    std::optional<std::int32_t> position;
    std::string after;
    std::vector<std::string> cuts;
  } kCases[] = {
      {"behind the last record", kTwo, {}, 372, 0, 3, kTwo + kRecord, {}},
      // Another machine's client may have shown less: the place is the file's.
      {"a length seen that lags the file", kTwo, {}, 186, 0, 3, kTwo + kRecord, {}},
      {"a short append cut back to where it began", kTwo, {kShort}, 186,
       NumberOf(Failure::DiskFull), std::nullopt, kTwo, {"TWSMF.DAT to 372"}},
      {"nothing stored, nothing cut", kTwo, {Fault{"write", 0, "TWSMF.DAT 186", 0, 0}}, 372,
       NumberOf(Failure::DiskFull), std::nullopt, kTwo, {}},
      {"the append refused", kTwo, {Fault{"write", 0, "TWSMF.DAT 186", ENOSPC}}, 372,
       NumberOf(Failure::DiskFull), std::nullopt, kTwo, {}},
      {"a short append whose length after is refused: nothing cut", kTwo,
       {kShort, kSizeAfter}, 372, NumberOf(Failure::PathFileAccessError), std::nullopt,
       kTwo + kPart, {}},
      {"a short append whose bytes do not read back: nothing cut", kTwo, {kShort, kReadBack},
       372, NumberOf(Failure::PathFileAccessError), std::nullopt, kTwo + kPart, {}},
      {"the take-back refused", kTwo, {kShort, Fault{"ftruncate", 1, "", EIO}}, 372,
       NumberOf(Failure::DeviceIoError), std::nullopt, kTwo + kPart, {"TWSMF.DAT to 372"}},
      {"a whole append whose bytes do not read back: it stands, without a place", kTwo,
       {kReadBack}, 372, 0, std::nullopt, kTwo + kRecord, {}},
      {"opened for writing only: where the file grew from the length seen", kTwo,
       {kReadWrite}, 372, 0, 3, kTwo + kRecord, {}},
      {"opened for writing only, a length seen that lags: no place", kTwo, {kReadWrite}, 186, 0,
       std::nullopt, kTwo + kRecord, {}},
      {"opened for writing only, short, a length seen that lags: nothing cut", kTwo,
       {kReadWrite, kShort}, 186, NumberOf(Failure::PathFileAccessError), std::nullopt,
       kTwo + kPart, {}},
      // Part of a record another machine left, unseen here: the bytes come
      // off again and go from that record's start, over the part.
      {"behind part of a record", kTail, {}, 372, 0, 3, kTwo + kRecord, {"TWSMF.DAT to 422"}},
      {"the name gone when opened again: O_APPEND on the slot's own descriptor", kTwo,
       {Fault{"openat", 0, "TWSMF.DAT O_WRONLY|O_APPEND", ENOENT}}, 372, 0, 3, kTwo + kRecord,
       {}},
      {"the open again refused: nothing written", kTwo,
       {Fault{"openat", 0, "TWSMF.DAT O_WRONLY|O_APPEND", EIO}}, 372,
       NumberOf(Failure::DeviceIoError), std::nullopt, kTwo, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scratch::GameDirectory game({{"TWSMF.DAT", c.before}});
    scripted::ScriptedCalls table;
    table.script.faults = c.faults;
    DataFile slot;
    Open(slot, "TWSMF.DAT", 186, Sharing::Exclusive, Missing::Create);
    table.script.counts.clear();
    // Kept only once Append returns: GCC 12 sets an optional that is
    // assigned a call's result before the call, which may throw.
    std::optional<std::int32_t> position;
    EXPECT_EQ(FailureOf([&] {
                const std::optional<std::int32_t> returned = Append(
                    slot, c.seen, reinterpret_cast<const std::uint8_t*>(kRecord.data()), 186);
                position = returned;
              }),
              c.failure);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(Words(table.script, "ftruncate", ""), c.cuts);
    // The file opened again for appending, by its name; where that open
    // finds nothing, the flag set on the slot's descriptor and taken off
    // again.
    EXPECT_EQ(Words(table.script, "openat", "TWSMF.DAT O_WRONLY|O_APPEND").size(), 1u);
    const bool bare = !c.faults.empty() && c.faults[0].name == "openat" &&
                      c.faults[0].error == ENOENT;
    EXPECT_EQ(Words(table.script, "fcntl", "F_SETFL").size(), bare ? 2u : 0u);
    // The slot's own descriptor writes where it is told again.
    if (c.failure == 0) {
      Write(slot, 1, reinterpret_cast<const std::uint8_t*>(kRecord.data()), 186);
    }
    Abandon(slot);
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
    const std::string expected =
        c.failure == 0 ? kRecord + c.after.substr(186) : c.after;
    EXPECT_EQ(game.Now(), (scratch::Files{{"TWSMF.DAT", expected}}));
  }
}

// A name given to another file between the open and the append leads no
// second open there: the slot's own file takes the record, through its own
// descriptor, and the other file stays as it was.
TEST(DataFilePosix, AnAppendWhoseNameLeadsElsewhereGoesToTheFileOpen) {
  scratch::GameDirectory game({{"TWSMF.DAT", std::string(372, 'x')}, {"OTHER", "other"}});
  scripted::ScriptedCalls table;
  DataFile slot;
  Open(slot, "TWSMF.DAT", 186, Sharing::Exclusive, Missing::Create);
  ASSERT_EQ(::rename("OTHER", "TWSMF.DAT"), 0);  // the game directory is the current one
  table.script.counts.clear();
  const std::optional<std::int32_t> position =
      Append(slot, 372, reinterpret_cast<const std::uint8_t*>(kRecord.data()), 186);
  EXPECT_EQ(position, 3);
  EXPECT_TRUE(Words(table.script, "openat", "O_APPEND").empty());
  EXPECT_EQ(Words(table.script, "fcntl", "F_SETFL").size(), 2u);
  std::string held(558, '\0');
  Read(slot, 1, reinterpret_cast<std::uint8_t*>(held.data()), held.size());
  EXPECT_EQ(held, std::string(372, 'x') + kRecord);
  Close(slot);
  EXPECT_EQ(game.Now(), (scratch::Files{{"TWSMF.DAT", "other"}}));
}

TEST(DataFilePosix, ACloseThatFailsAfterAWriteEndsTheRun) {
  const struct {
    const char* name;
    bool write;
    bool abandon;
    int failure;
  } kCases[] = {
      {"closed after a write", true, false, NumberOf(Failure::DeviceIoError)},
      {"closed without a write", false, false, 0},
      {"abandoned after a write", true, true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scratch::GameDirectory game(TwoRecords());
    scripted::ScriptedCalls table;
    table.script.faults = {Fault{"close", 0, "TWSMF.DAT", EIO}};
    DataFile slot;
    Open(slot, "TWSMF.DAT", 186, Sharing::Exclusive, Missing::Create);
    table.script.met = 0;  // the look before the open closes a descriptor of the file too
    if (c.write) Write(slot, 3, reinterpret_cast<const std::uint8_t*>(kRecord.data()), 186);
    EXPECT_EQ(FailureOf([&] { c.abandon ? Abandon(slot) : Close(slot); }), c.failure);
    EXPECT_EQ(table.script.met, 1);
    EXPECT_FALSE(host::IsOpen(slot.handle.file));
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
    EXPECT_EQ(game.Now().at("TWSMF.DAT").size(), c.write ? 372u + 186u : 372u);
  }
}

TEST(DataFilePosix, AListingThatFailsPartWayEndsTheOpen) {
  // The name is asked for in another letter case: only a listing finds it.
  scratch::GameDirectory game({{"Msgs.dat", std::string(160, 'm')}});
  scripted::ScriptedCalls table;
  table.script.faults = {Fault{"readdir", 2, "", EIO}};
  DataFile slot;
  EXPECT_EQ(FailureOf([&] { Open(slot, "MSGS.DAT", 160, Sharing::Shared, Missing::Fail); }),
            NumberOf(Failure::DeviceIoError));
  EXPECT_EQ(table.script.met, 1);
  EXPECT_EQ(scripted::CallsNamed(table.script, "readdir").size(), 2u);
  EXPECT_TRUE(Words(table.script, "openat", "Msgs.dat").empty());
  EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
  EXPECT_EQ(game.Now(), (scratch::Files{{"Msgs.dat", std::string(160, 'm')}}));
}

}  // namespace

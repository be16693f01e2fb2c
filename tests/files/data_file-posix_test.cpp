// The file slot through the POSIX table: each fallback of the open, the
// create of a missing message file and the refusal to create an input, the
// take-back of a short write and its failure, a close that fails after a
// write, and a listing that fails part way.
#include "files/data_file.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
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

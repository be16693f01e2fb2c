// The file slot through the Windows table: each fallback of the open, the
// create of a missing message file and the refusal to create an input, the
// take-back of a short write and its failure, the append at the end of the
// file and the place it learns, a close that fails after a write, and a
// listing that fails part way.
#include "files/data_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "tests/files/scratch_game.h"
#include "tests/platform/scripted_calls-win32.h"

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

/// The words of the calls of a name that hold a text, in order.
std::vector<std::string> Words(const scripted::Script& script, const std::string& name,
                               const std::string& holding) {
  std::vector<std::string> words;
  for (const scripted::Call& call : scripted::CallsNamed(script, name)) {
    if (call.what.find(holding) != std::string::npos) words.push_back(call.what);
  }
  return words;
}

void WriteRecord(DataFile& slot) {
  Write(slot, 3, reinterpret_cast<const std::uint8_t*>(kRecord.data()), 186);
}

TEST(DataFileWin32, EachRefusedAccessFallsBackToANarrowerOne) {
  const Fault kReadWrite{"CreateFileW", 0, "TWSMF.DAT GENERIC_READ GENERIC_WRITE",
                         ERROR_ACCESS_DENIED};
  const Fault kWriteOnly{"CreateFileW", 0, "TWSMF.DAT GENERIC_WRITE", ERROR_ACCESS_DENIED};
  const Fault kReadOnly{"CreateFileW", 0, "TWSMF.DAT GENERIC_READ OPEN", ERROR_ACCESS_DENIED};
  const std::string kBoth = "GENERIC_READ GENERIC_WRITE OPEN_EXISTING";
  const std::string kWrite = "GENERIC_WRITE OPEN_EXISTING";
  const std::string kRead = "GENERIC_READ OPEN_EXISTING";
  const struct {
    const char* name;
    std::vector<Fault> faults;
    int failure;
    Access access;
    std::vector<std::string> opens;  // the accesses asked for, in order
    const char* lock;
  } kCases[] = {
      {"read and write granted", {}, 0, Access::ReadWrite, {kBoth}, "exclusive"},
      {"read and write refused", {kReadWrite}, 0, Access::WriteOnly, {kBoth, kWrite},
       "exclusive"},
      {"writing refused", {kReadWrite, kWriteOnly}, 0, Access::ReadOnly, {kBoth, kWrite, kRead},
       "shared"},
      {"a write-protected disk",
       {Fault{"CreateFileW", 0, "TWSMF.DAT GENERIC_READ GENERIC_WRITE", ERROR_WRITE_PROTECT}}, 0,
       Access::ReadOnly, {kBoth, kRead}, "shared"},
      {"every access refused", {kReadWrite, kWriteOnly, kReadOnly},
       NumberOf(Failure::PathFileAccessError), Access::ReadWrite, {kBoth, kWrite, kRead},
       nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scratch::GameDirectory game(TwoRecords());
    scripted::ScriptedCalls table;
    table.script.faults = c.faults;
    DataFile slot;
    EXPECT_EQ(FailureOf([&] {
                Open(slot, "TWSMF.DAT", 186, Sharing::Exclusive, Missing::Create);
              }),
              c.failure);
    std::vector<std::string> opens;
    for (const std::string& words : Words(table.script, "CreateFileW", "TWSMF.DAT ")) {
      opens.push_back(words.substr(words.find(' ') + 1));
    }
    EXPECT_EQ(opens, c.opens);
    if (c.lock) {
      EXPECT_EQ(slot.access, c.access);
      EXPECT_EQ(Words(table.script, "LockFileEx", ""),
                std::vector<std::string>{std::string("TWSMF.DAT ") + c.lock});
    } else {
      EXPECT_FALSE(host::IsOpen(slot.handle.file));
    }
    Close(slot);
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
    EXPECT_EQ(game.Now(), TwoRecords());
  }
}

TEST(DataFileWin32, AMissingMessageFileIsCreatedAndAMissingInputIsNot) {
  scratch::GameDirectory game({});
  scripted::ScriptedCalls table;
  DataFile slot;
  EXPECT_EQ(FailureOf([&] { Open(slot, "MSGS.DAT", 160, Sharing::Shared, Missing::Fail); }),
            NumberOf(Failure::FileNotFound));
  EXPECT_TRUE(Words(table.script, "CreateFileW", "CREATE_NEW").empty());
  EXPECT_EQ(game.Now(), scratch::Files{});

  Open(slot, "twsmf.dat", 186, Sharing::Exclusive, Missing::Create);
  EXPECT_EQ(Words(table.script, "CreateFileW", "CREATE_NEW"),
            std::vector<std::string>{"twsmf.dat GENERIC_READ GENERIC_WRITE CREATE_NEW"});
  EXPECT_EQ(slot.access, Access::ReadWrite);
  Close(slot);
  EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
  EXPECT_EQ(game.Now(), (scratch::Files{{"twsmf.dat", ""}}));
}

TEST(DataFileWin32, AShortWriteIsTakenBackOrTheRunSaysWhyItIsNot) {
  // Two whole records and the first 50 bytes of a third: the record written
  // goes at the third's place, over the old tail.
  const std::string kTwo(372, 'x');
  const std::string kTail = kTwo + std::string(50, 't');
  const Fault kCutRefused{"SetFileInformationByHandle", 1, "", ERROR_IO_DEVICE};
  const Fault kReadWrite{"CreateFileW", 0, "TWSMF.DAT GENERIC_READ GENERIC_WRITE",
                         ERROR_ACCESS_DENIED};
  const struct {
    const char* name;
    std::string before;  // the file's bytes before the write
    std::vector<Fault> faults;
    int failure;
    std::string after;   // and afterwards
    std::vector<std::string> cuts;
  } kCases[] = {
      {"part of the record taken back", kTwo, {Fault{"WriteFile", 1, "", 0, 93}},
       NumberOf(Failure::DiskFull), kTwo, {"TWSMF.DAT end of file at 372"}},
      {"part stored before the disk filled, taken back", kTwo,
       {Fault{"WriteFile", 1, "", ERROR_DISK_FULL, 93}}, NumberOf(Failure::DiskFull), kTwo,
       {"TWSMF.DAT end of file at 372"}},
      {"nothing stored, nothing to take back", kTwo, {Fault{"WriteFile", 1, "", 0, 0}},
       NumberOf(Failure::DiskFull), kTwo, {}},
      {"the take-back refused", kTwo, {Fault{"WriteFile", 1, "", 0, 93}, kCutRefused},
       NumberOf(Failure::DeviceIoError), kTwo + kRecord.substr(0, 93),
       {"TWSMF.DAT end of file at 372"}},
      {"the write refused", kTwo, {Fault{"WriteFile", 1, "", ERROR_DISK_FULL}},
       NumberOf(Failure::DiskFull), kTwo, {}},
      {"past the old tail: its length and bytes given back", kTail,
       {Fault{"WriteFile", 1, "", ERROR_DISK_FULL, 93}}, NumberOf(Failure::DiskFull), kTail,
       {"TWSMF.DAT end of file at 422"}},
      {"within the old tail: its bytes given back", kTail,
       {Fault{"WriteFile", 1, "", ERROR_DISK_FULL, 20}}, NumberOf(Failure::DiskFull), kTail, {}},
      {"the old tail's bytes refused back", kTail,
       {Fault{"WriteFile", 1, "", 0, 93}, Fault{"WriteFile", 2, "", ERROR_IO_DEVICE}},
       NumberOf(Failure::DeviceIoError), kTwo + kRecord.substr(0, 50),
       {"TWSMF.DAT end of file at 422"}},
      {"the old tail unread in a file opened for writing only", kTail,
       {kReadWrite, Fault{"WriteFile", 1, "", 0, 93}}, NumberOf(Failure::PathFileAccessError),
       kTwo + kRecord.substr(0, 50), {"TWSMF.DAT end of file at 422"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scratch::GameDirectory game({{"TWSMF.DAT", c.before}});
    scripted::ScriptedCalls table;
    table.script.faults = c.faults;
    DataFile slot;
    Open(slot, "TWSMF.DAT", 186, Sharing::Exclusive, Missing::Create);
    EXPECT_EQ(FailureOf([&] { WriteRecord(slot); }), c.failure);
    EXPECT_EQ(Words(table.script, "SetFileInformationByHandle", ""), c.cuts);
    Abandon(slot);
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
    EXPECT_EQ(game.Now(), (scratch::Files{{"TWSMF.DAT", c.after}}));
  }
}

TEST(DataFileWin32, AnAppendGoesToTheEndAndCutsBackOnlyItsOwnBytes) {
  const std::string kTwo(372, 'x');
  const std::string kPart = kRecord.substr(0, 93);
  const Fault kShort{"WriteFile", 0, "TWSMF.DAT 186 at the end", ERROR_DISK_FULL, 93};
  // The calls of the append alone are counted from 1: the open's are done.
  const Fault kSizeAfter{"GetFileSizeEx", 1, "", ERROR_IO_DEVICE};
  const struct {
    const char* name;
    std::vector<Fault> faults;
    std::int64_t seen;  // the length the caller saw before
    int failure;
    std::optional<std::int32_t> position;
    std::string after;
    std::vector<std::string> cuts;
  } kCases[] = {
      {"behind the last record", {}, 372, 0, 3, kTwo + kRecord, {}},
      {"a length seen that lags the file", {}, 186, 0, 3, kTwo + kRecord, {}},
      {"part stored before the disk filled, cut back to where it began", {kShort}, 186,
       NumberOf(Failure::DiskFull), std::nullopt, kTwo, {"TWSMF.DAT end of file at 372"}},
      {"a short append whose length after is refused: nothing cut", {kShort, kSizeAfter}, 372,
       NumberOf(Failure::PathFileAccessError), std::nullopt, kTwo + kPart, {}},
      {"a whole append whose length after is refused: it stands, without a place",
       {kSizeAfter}, 372, 0, std::nullopt, kTwo + kRecord, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    scratch::GameDirectory game(TwoRecords());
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
    EXPECT_EQ(Words(table.script, "WriteFile", "TWSMF.DAT 186 at the end").size(), 1u);
    EXPECT_EQ(Words(table.script, "SetFileInformationByHandle", ""), c.cuts);
    Abandon(slot);
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
    EXPECT_EQ(game.Now(), (scratch::Files{{"TWSMF.DAT", c.after}}));
  }
}

TEST(DataFileWin32, ACloseThatFailsAfterAWriteEndsTheRun) {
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
    table.script.faults = {Fault{"CloseHandle", 0, "TWSMF.DAT", ERROR_IO_DEVICE}};
    DataFile slot;
    Open(slot, "TWSMF.DAT", 186, Sharing::Exclusive, Missing::Create);
    if (c.write) WriteRecord(slot);
    EXPECT_EQ(FailureOf([&] { c.abandon ? Abandon(slot) : Close(slot); }), c.failure);
    EXPECT_EQ(table.script.met, 1);
    EXPECT_FALSE(host::IsOpen(slot.handle.file));
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
    EXPECT_EQ(game.Now().at("TWSMF.DAT").size(), c.write ? 372u + 186u : 372u);
  }
}

TEST(DataFileWin32, AListingThatFailsPartWayEndsTheOpen) {
  // A name that Windows does not find as spelled is looked for in the
  // listing, regardless of letter case.
  scratch::GameDirectory game({{"twdata.dat", "t"}, {"Msgs.dat", "m"}});
  scripted::ScriptedCalls table;
  table.script.faults = {Fault{"FindNextFileW", 2, "", ERROR_IO_DEVICE}};
  DataFile slot;
  EXPECT_EQ(FailureOf([&] { Open(slot, "twsmf.dat", 186, Sharing::Exclusive, Missing::Create); }),
            NumberOf(Failure::DeviceIoError));
  EXPECT_EQ(table.script.met, 1);
  EXPECT_EQ(scripted::CallsNamed(table.script, "FindNextFileW").size(), 2u);
  EXPECT_TRUE(Words(table.script, "CreateFileW", "twsmf.dat").empty());
  EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
  EXPECT_EQ(game.Now(), (scratch::Files{{"twdata.dat", "t"}, {"Msgs.dat", "m"}}));
}

}  // namespace

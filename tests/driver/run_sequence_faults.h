#pragma once
// The in-process fault matrix, the part that is the same on every host: the
// game directories the cases run in, the run of the whole job through a
// scripted table of the host's calls, the checks every case must pass and
// the table of outcomes.  Each host's test (run_sequence_faults-posix_test,
// run_sequence_faults-win32_test) gives the faults each of its calls can
// meet there.
//
// A clean run of the job in a fresh game directory notes every call it makes
// through the table; then, for each of those calls, the same run is made
// again in a fresh directory, once for each fault the call can meet, with
// that one call failing.  Each case must end as a run may: exit code 0 only
// after one new whole record, equal to the clean run's, in twsmf.dat; any
// failure with the report of its own number as the last thing written; the
// message file unchanged or one whole record longer (part of a record stays
// only when the take-back of a short write is itself refused, and then the
// run does not end as if it had succeeded or as Disk full); every other file
// as it was, no file added; and nothing opened through the table left open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "console/console.h"
#include "console/termination.h"
#include "driver/program_run.h"
#include "driver/run_sequence.h"
#include "files/data_file.h"
#include "files/post_record.h"
#include "platform/terminal.h"
#include "tests/files/scratch_game.h"
#include "tests/platform/scripted_calls.h"

namespace matrix {

using scratch::Files;
using scratch::GameDirectory;

/// A 126-byte block of twdata.dat that names a player.
inline std::string NameBlock(const std::string& name) {
  std::string block(1, static_cast<char>(name.size()));
  block += name;
  block.resize(42, ' ');
  block.resize(126, '\0');
  return block;
}

/// A twdata.dat of `players` players, numbers 2 on, and the entry that ends
/// the list.
inline std::string Twdata(int players) {
  std::string data(252, '\0');
  for (int n = 2; n <= players; ++n) data += NameBlock("Player" + std::to_string(n));
  return data + NameBlock("Player Record");
}

/// A message database of `count` 160-byte messages.
inline std::string Database(int count) {
  std::string data;
  for (int k = 1; k <= count; ++k) {
    std::string message = "Message number " + std::to_string(k);
    message.resize(160, ' ');
    data += message;
  }
  return data;
}

/// The games the cases start from: "existing", whose database and message
/// file are named in another letter case than the run asks for (a host that
/// tells cases apart finds them by listing the directory) and whose message
/// file holds two records; "fresh", without a message file, which the run
/// creates.
inline Files Fixture(const std::string& name) {
  Files files{{"twdata.dat", Twdata(10)}};
  if (name == "existing") {
    files["Msgs.dat"] = Database(25);
    files["TWSMF.DAT"] = std::string(kPostRecordLength, '\x11') +
                         std::string(kPostRecordLength, '\x22');
  } else {
    files["MSGS.DAT"] = Database(25);
  }
  return files;
}

/// The name of the game's message file in a fixture.
inline std::string MessageFileOf(const std::string& fixture) {
  return fixture == "existing" ? "TWSMF.DAT" : "twsmf.dat";
}

/// How a run of the whole program ended: its exit code, and the failure
/// number when it is one.
struct JobEnd {
  int exit_code = 0;
  std::optional<int> failure;
};

/// The command line of every run.
inline constexpr char kCommandTail[] = "F:-4 I:MSGS.DAT";

/// The whole program as its main runs it, in this process, its standard
/// output taken by the table: the process made fit, the identity, the
/// console, the sequence, the slot closed after it, and a failure reported.
inline JobEnd RunJob(scripted::Script& script) {
  // As Windows gives it: one text.
  script.command_line = std::string("oskiver.exe ") + kCommandTail;
  char program[] = "oskiver";
  char sender[] = "F:-4";
  char database[] = "I:MSGS.DAT";
  char* argv[] = {program, sender, database, nullptr};
  const int exit_code = RunProgram(3, argv);
  if (exit_code == 0) return {0, std::nullopt};
  return {exit_code, exit_code};
}

/// One case: the game, the faults of its variant, the one fault of the case,
/// and what the checks need to know of it.
struct Case {
  std::string variant;
  std::string fixture;
  std::vector<scripted::Fault> base;
  scripted::Fault fault;
  std::string words;                ///< the call and its fault, for the report
  bool on_standard_output = false;  ///< the report may be lost with the call
  bool short_read = false;          ///< a read that may change what the run picks
  bool cut_back = false;            ///< the take-back of a short write is refused
  bool held_lock = false;           ///< a lock held elsewhere for good
};

/// What a run came to, and the checks it broke.
struct Outcome {
  std::string outcome;
  std::vector<std::string> broken;
};

/// The failure numbers by their message texts.
inline int NumberOfMessage(const std::string& message) {
  for (int number = 1; number < 255; ++number) {
    if (message == MessageOf(number) && message != MessageOf(255)) return number;
  }
  return message == MessageOf(255) ? 255 : -1;
}

/// The failure reports in a run's output: how many, the message of the last,
/// and whether it is the last thing written.
struct Reports {
  int count = 0;
  std::string last;
  bool at_end = false;
};

inline Reports ReportsIn(const std::string& output) {
  static const std::string kMark = " in module OSKV     at address ";
  Reports reports;
  for (std::size_t at = output.find(kMark); at != std::string::npos;
       at = output.find(kMark, at + kMark.size())) {
    ++reports.count;
    const std::size_t start = output.rfind("\r\n", at);
    reports.last = start == std::string::npos ? "" : output.substr(start + 2, at - start - 2);
    const std::size_t end = at + kMark.size() + 9;  // SSSS:OOOO
    reports.at_end = output.size() == end + 2 && output.compare(end, 2, "\r\n") == 0;
  }
  return reports;
}

/// What is wrong with a new record, or nothing: the three length bytes where
/// one whole write puts them, the time and date of the frozen clock.
inline std::string WrongInRecord(const std::string& record, const std::string& expected) {
  using namespace post_field;
  std::string wrong;
  if (static_cast<unsigned char>(record[0]) != kTextWidth) wrong += "text length; ";
  if (static_cast<unsigned char>(record[kTimeOffset]) != kTimeWidth) wrong += "time length; ";
  if (static_cast<unsigned char>(record[kDateOffset]) != kDateWidth) wrong += "date length; ";
  if (record.compare(kTimeOffset, std::string::npos, expected, kTimeOffset) != 0) {
    wrong += "time or date; ";
  }
  return wrong;
}

/// The checks of one case's files, ending and table, given the files before
/// and after, how it ended, and the clean run's record.
inline Outcome Check(const Case& c, const Files& before, const Files& after, const JobEnd& end,
                     const scripted::Script& script, const std::string& expected_record) {
  Outcome result;
  auto broke = [&](const std::string& what) { result.broken.push_back(what); };
  if (script.met == 0) broke("the fault never met its call");
  if (!script.open.empty()) broke("left open: " + scripted::OpenNames(script));

  // The files.
  const std::string name = MessageFileOf(c.fixture);
  const auto old_file = before.find(name);
  const auto new_file = after.find(name);
  const std::string old_bytes = old_file != before.end() ? old_file->second : "";
  std::optional<std::string> added;
  std::size_t partial = 0;
  if (new_file == after.end()) {
    if (old_file != before.end()) broke(name + " is gone");
  } else if (new_file->second.compare(0, old_bytes.size(), old_bytes) != 0) {
    broke(name + " changed in its old records");
  } else {
    const std::size_t grown = new_file->second.size() - old_bytes.size();
    if (grown == static_cast<std::size_t>(kPostRecordLength)) {
      added = new_file->second.substr(old_bytes.size());
    } else if (grown != 0 && c.cut_back) {
      partial = grown;
    } else if (grown != 0) {
      broke(name + " grew by " + std::to_string(grown) + " bytes, not by 0 or one record");
    }
  }
  for (const auto& [other, bytes] : after) {
    if (other == name) continue;
    const auto was = before.find(other);
    if (was == before.end()) broke("a new file " + other);
    else if (was->second != bytes) broke(other + " changed");
  }
  for (const auto& [other, bytes] : before) {
    if (other != name && after.find(other) == after.end()) broke(other + " is gone");
  }
  if (added) {
    const std::string wrong = WrongInRecord(*added, expected_record);
    if (!wrong.empty()) broke("the new record is not whole: " + wrong);
    else if (!c.short_read && *added != expected_record) {
      broke("the new record differs from the clean run's");
    }
  }
  if (partial > 0 && (end.exit_code == 0 || end.exit_code == NumberOf(Failure::DiskFull))) {
    broke(std::to_string(partial) + " bytes of a record stay, and the run ends with " +
          std::to_string(end.exit_code));
  }

  // The ending.
  const Reports reports = ReportsIn(script.output);
  if (!end.failure) {
    result.outcome = "completed";
    if (reports.count > 0) broke("completed after a failure report of " + reports.last);
    if (!added) broke("completed without a new record");
    if (c.held_lock) broke("a lock refused for good, and the run went on without it");
  } else {
    result.outcome = "failed with " + std::to_string(*end.failure);
    if (added) result.outcome += " after adding its record";
    if (reports.count == 0) {
      if (!c.on_standard_output) broke("a failure without a report");
    } else if (NumberOfMessage(reports.last) != *end.failure) {
      broke("failure " + std::to_string(*end.failure) + " reported as \"" + reports.last +
            "\"");
    } else if (reports.count != 1 || !reports.at_end) {
      broke("the failure report is not the one last thing written");
    }
  }
  return result;
}

/// Runs a case in a fresh directory of its game, through a fresh scripted
/// table of the host (Scripted), and checks it.
template <class Scripted>
Outcome RunCase(const Case& c, const std::string& expected_record) {
  const Files files = Fixture(c.fixture);
  GameDirectory game(files);
  Scripted table;
  table.script.faults.push_back(c.fault);
  for (const scripted::Fault& fault : c.base) table.script.faults.push_back(fault);
  const JobEnd end = RunJob(table.script);
  return Check(c, files, game.Now(), end, table.script, expected_record);
}

/// A clean run of a variant (its base faults only): the calls it made, the
/// record it added (empty when none) and its exit code.
struct CleanRun {
  std::vector<scripted::Call> calls;
  std::string record;
  int exit_code = 0;
  std::string output;
};

template <class Scripted>
CleanRun RunClean(const std::string& fixture, const std::vector<scripted::Fault>& base) {
  const Files files = Fixture(fixture);
  GameDirectory game(files);
  Scripted table;
  table.script.faults = base;
  const JobEnd end = RunJob(table.script);
  CleanRun clean{table.script.calls, "", end.exit_code, table.script.output};
  const std::string name = MessageFileOf(fixture);
  const Files after = game.Now();
  const auto old_file = files.find(name);
  const std::size_t old_size = old_file != files.end() ? old_file->second.size() : 0;
  const auto new_file = after.find(name);
  if (new_file != after.end() && new_file->second.size() == old_size + kPostRecordLength) {
    clean.record = new_file->second.substr(old_size);
  }
  EXPECT_TRUE(table.script.open.empty()) << "the clean run left open "
                                         << scripted::OpenNames(table.script);
  return clean;
}

/// The result of each case, for the report.
struct Result {
  Case c;
  Outcome outcome;
};

/// Prints the table of outcomes, then every broken check with its case; gives
/// how many cases broke a check.
inline int Report(const std::string& title, const std::vector<Result>& results, double seconds,
                  const std::string& traced) {
  std::map<std::string, int> counts;
  for (const Result& r : results) ++counts[r.outcome.outcome];
  std::vector<std::pair<std::string, int>> order(counts.begin(), counts.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::ostringstream out;
  out << "\n" << title << ": " << results.size() << " cases in " << std::fixed
      << std::setprecision(1) << seconds << " s\n";
  for (const auto& [outcome, count] : order) {
    out << "  " << std::left << std::setw(40) << outcome << std::right << std::setw(6) << count
        << "\n";
  }
  out << traced << "\n";
  int broken = 0;
  for (const Result& r : results) {
    if (r.outcome.broken.empty()) continue;
    ++broken;
    out << "BROKEN " << r.c.words << " [" << r.c.variant << "]: " << r.outcome.outcome;
    for (const std::string& check : r.outcome.broken) out << "; " << check;
    out << "\n";
  }
  std::cout << out.str() << std::flush;
  return broken;
}

}  // namespace matrix

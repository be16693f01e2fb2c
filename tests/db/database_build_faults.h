#pragma once
// The in-process fault matrix of oskiver-db's build, the part that is the
// same on every host: the directories the cases run in, the build run through
// a scripted table of the host's calls, the checks every case must pass.
// Each host's test (database_build_faults-posix_test,
// database_build_faults-win32_test) gives the faults each of its calls can
// meet there.
//
// A clean build of a text into a database, over an old one and where there
// is none, notes every call it makes through the table; then, for each of
// those calls, the same build is made again in a fresh directory, once for
// each fault the call can meet, with that one call failing.  Each case must
// end as a build may: exit code 0 only with the database replaced whole by
// the clean build's and its words on the standard output; any failure with
// exit code 1 and its words on the standard error, the old database as it
// was (or, when only the words of success could not be written, the new one
// whole); the text as it was, no file added (no new file left beside the
// database); and nothing opened through the table left open.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/command_output.h"
#include "db/database_build.h"
#include "db/db_command_line.h"
#include "tests/driver/run_sequence_faults.h"
#include "tests/files/scratch_game.h"
#include "tests/platform/scripted_calls.h"

namespace build_matrix {

using scratch::Files;
using scratch::GameDirectory;

inline constexpr char kText[] = "messages.txt";
inline constexpr char kDatabase[] = "MSGS.DAT";

/// A text of 300 messages, more than one write of the build takes, with a
/// comment, an empty line and characters beyond ASCII among them.
inline std::string Text() {
  std::string text = "# the messages of the game\n\n";
  for (int k = 1; k <= 300; ++k) {
    text += "Message " + std::to_string(k) + (k % 7 == 0 ? " \xC3\xA9t\xC3\xA9 \xE2\x96\x91" : "") +
            (k % 2 == 0 ? "\r\n" : "\n");
  }
  return text;
}

/// The directories the cases start from: "over an old one", with a
/// database of 25 messages the build replaces; "new", with none.
inline Files Fixture(const std::string& name) {
  Files files{{kText, Text()}};
  if (name == "over an old one") files[kDatabase] = matrix::Database(25);
  return files;
}

/// How a build ended.
struct BuildEnd {
  int exit_code = 0;
  bool threw = false;
};

/// The build as the program runs it: `oskiver-db build messages.txt
/// MSGS.DAT`, a failure that escapes it ending the program with 1.
inline BuildEnd RunBuild() {
  DbInvocation invocation;
  invocation.command = DbCommand::Build;
  invocation.files = {kText, kDatabase};
  try {
    return {BuildDatabase(invocation), false};
  } catch (...) {
    return {kCommandFailed, true};
  }
}

/// One case: the directory, the one fault, and what the checks need to know.
struct Case {
  matrix::Case c;                 ///< its words and variant, for the report
  bool on_standard_error = false;  ///< the words of the failure may be lost with the call
};

/// The file `name` of a directory, or nothing.
inline std::optional<std::string> FileIn(const Files& files, const std::string& name) {
  const auto found = files.find(name);
  if (found == files.end()) return std::nullopt;
  return found->second;
}

/// The checks of one case, given the files before and after, how it ended,
/// and the clean build's database and words.
inline matrix::Outcome Check(const Case& c, const Files& before, const Files& after,
                             const BuildEnd& end, const scripted::Script& script,
                             const std::string& built, const std::string& said) {
  matrix::Outcome result;
  auto broke = [&](const std::string& what) { result.broken.push_back(what); };
  if (script.met == 0) broke("the fault never met its call");
  if (!script.open.empty()) broke("left open: " + scripted::OpenNames(script));
  if (end.threw) broke("the build threw");

  for (const auto& [name, bytes] : after) {
    if (name == kDatabase) continue;
    const auto was = before.find(name);
    if (was == before.end()) broke("a new file " + name);
    else if (was->second != bytes) broke(name + " changed");
  }
  if (!FileIn(after, kText)) broke(std::string(kText) + " is gone");
  const std::optional<std::string> old_database = FileIn(before, kDatabase);
  const std::optional<std::string> database = FileIn(after, kDatabase);
  const bool replaced = database == built;
  const bool kept = database == old_database;
  if (!replaced && !kept) {
    broke(!database ? std::string(kDatabase) + " is gone"
                    : std::string(kDatabase) + " is neither the old database nor the new one (" +
                          std::to_string(database->size()) + " bytes)");
  }

  if (end.exit_code == kCommandDone) {
    result.outcome = "completed";
    if (!replaced) broke("completed without the new database");
    if (script.output != said) broke("completed, saying \"" + script.output + "\"");
    if (!script.errors.empty()) broke("completed after \"" + script.errors + "\"");
  } else {
    result.outcome = replaced ? "failed after replacing the database"
                              : old_database ? "failed, the old database kept"
                                             : "failed, no database made";
    if (end.exit_code != kCommandFailed) broke("exit code " + std::to_string(end.exit_code));
    if (script.errors.rfind("oskiver-db: ", 0) != 0 && !c.on_standard_error) {
      broke("a failure without its words on the standard error");
    }
    if (replaced && script.output == said) broke("failed after saying it was done");
  }
  return result;
}

/// Runs a case in a fresh directory through a fresh scripted table of the
/// host (Scripted), and checks it.
template <class Scripted>
matrix::Outcome RunCase(const Case& c, const std::string& built, const std::string& said) {
  const Files files = Fixture(c.c.fixture);
  GameDirectory directory(files);
  Scripted table;
  table.script.faults.push_back(c.c.fault);
  const BuildEnd end = RunBuild();
  return Check(c, files, directory.Now(), end, table.script, built, said);
}

/// A clean build: the calls it made, the database it wrote and its words.
struct CleanBuild {
  std::vector<scripted::Call> calls;
  int exit_code = 0;
  std::string database;
  std::string output;
  std::string errors;
  std::set<std::string> names;  ///< the files of the directory afterwards
};

template <class Scripted>
CleanBuild RunClean(const std::string& fixture) {
  const Files files = Fixture(fixture);
  GameDirectory directory(files);
  Scripted table;
  const BuildEnd end = RunBuild();
  CleanBuild clean{table.script.calls, end.exit_code, "", table.script.output,
                   table.script.errors, {}};
  const Files after = directory.Now();
  clean.database = FileIn(after, kDatabase).value_or("");
  for (const auto& [name, bytes] : after) clean.names.insert(name);
  EXPECT_TRUE(table.script.open.empty())
      << "the clean build left open " << scripted::OpenNames(table.script);
  return clean;
}

/// A fault a call can be given, in words.
struct Given {
  scripted::Fault fault;
  std::string words;
};

/// The cases of a fixture: each call of its clean build with each fault
/// `faults` gives it; the calls given none are counted in `untouched`.
inline void AddCases(const std::string& fixture, const std::vector<scripted::Call>& calls,
                     const std::function<std::vector<Given>(const scripted::Call&, int)>& faults,
                     const std::function<bool(const scripted::Call&)>& on_standard_error,
                     std::vector<Case>& cases, std::map<std::string, int>& untouched) {
  std::map<std::string, int> occurrences;
  for (const scripted::Call& call : calls) {
    const int occurrence = ++occurrences[call.name];
    const std::string words = call.name + "#" + std::to_string(occurrence) + " " + call.what;
    const std::vector<Given> given = faults(call, occurrence);
    if (given.empty()) ++untouched[call.name];
    for (const Given& g : given) {
      Case c;
      c.c.variant = fixture;
      c.c.fixture = fixture;
      c.c.fault = g.fault;
      c.c.words = words + ": " + g.words;
      c.on_standard_error = on_standard_error(call);
      cases.push_back(c);
    }
  }
}

/// The whole matrix on a host: the clean builds, every case, the report;
/// gives how many cases broke a check.
template <class Scripted>
int RunMatrix(const std::string& host,
              const std::function<std::vector<Given>(const scripted::Call&, int)>& faults,
              const std::function<bool(const scripted::Call&)>& on_standard_error) {
  const auto started = std::chrono::steady_clock::now();
  std::vector<Case> cases;
  std::map<std::string, std::pair<std::string, std::string>> clean_of;
  std::map<std::string, int> untouched;
  std::string traced;
  for (const std::string fixture : {"over an old one", "new"}) {
    const CleanBuild clean = RunClean<Scripted>(fixture);
    EXPECT_EQ(clean.exit_code, kCommandDone) << clean.errors;
    EXPECT_EQ(clean.database.size(), 300u * 160u);
    EXPECT_EQ(clean.names, (std::set<std::string>{kText, kDatabase}));
    EXPECT_EQ(clean.errors, "");
    EXPECT_EQ(clean.output, "MSGS.DAT: 300 messages from messages.txt\n");
    if (clean.exit_code != kCommandDone) return 1;
    clean_of[fixture] = {clean.database, clean.output};
    AddCases(fixture, clean.calls, faults, on_standard_error, cases, untouched);
    traced += std::to_string(clean.calls.size()) + " " + fixture + ", ";
  }
  std::vector<matrix::Result> results;
  for (const Case& c : cases) {
    const auto& [built, said] = clean_of[c.c.fixture];
    results.push_back({c.c, RunCase<Scripted>(c, built, said)});
  }
  std::string none;
  for (const auto& [name, count] : untouched) none += (none.empty() ? "" : ", ") + name;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return matrix::Report("in-process fault matrix of oskiver-db build, " + host, results, seconds,
                        "  calls traced: " + traced.substr(0, traced.size() - 2) +
                            "; calls given no fault: " + (none.empty() ? "none" : none));
}

}  // namespace build_matrix

// oskiver-db run by root in a directory of another user takes that user's
// identity before it opens a file (ActAsOwnerOfDirectoryOf), on the scripted
// table whose process is the superuser: an owner it cannot act as, or a
// switch that fails at any of its calls, ends the command with its words
// before any file of the command is opened.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "db/command_output.h"
#include "db/database_build.h"
#include "db/db_command_line.h"
#include "db/db_files.h"
#include "tests/files/scratch_game.h"
#include "tests/platform/owned_directory-posix.h"
#include "tests/platform/scripted_calls-posix.h"

namespace {

using scripted::Call;
using scripted::Fault;

/// How the case makes the switch go wrong.
struct Case {
  const char* what;
  Fault fault;       ///< given to the table; no name for none
  bool unlisted;     ///< the owner has no entry in the user database
  std::string said;  ///< the words on the standard error, after "oskiver-db: "
};

TEST(ActAsOwnerOfDirectoryOf, ABuildThatCannotActAsTheOwnerOpensNothing) {
  const std::string text = "one message\nanother message\n";
  const scratch::Files files = {{"messages.txt", text}};
  std::vector<Case> cases;
  {
    scratch::GameDirectory probe(files);
    const std::string owner = "user " + std::to_string(owned::OwnCurrentDirectory());
    // An owner the user database knows (as "board") is named by name and
    // number; one it has no entry for by the number alone.
    const std::string not_taken = "cannot take the identity of board (" +
                                  std::to_string(owned::OwnCurrentDirectory()) + ")" +
                                  ", who owns the directory of MSGS.DAT, to use the file as "
                                  "that user; MSGS.DAT not written\n";
    cases = {
        {"no entry for the owner", {}, true,
         "the directory of MSGS.DAT belongs to " + owner +
             ", who has no entry in the user database: root cannot act as that user to use "
             "the file; MSGS.DAT not written\n"},
        {"the lookup failing", {"getpwuid", 1, "", EIO, -1, false}, false,
         "cannot look up " + owner + ", who owns the directory of MSGS.DAT: " +
             std::strerror(EIO) + "; MSGS.DAT not written\n"},
        {"setgroups failing", {"setgroups", 1, "", EPERM, -1, false}, false, not_taken},
        {"setresgid failing", {"setresgid", 1, "", EPERM, -1, false}, false, not_taken},
        {"setresuid failing", {"setresuid", 1, "", EAGAIN, -1, false}, false, not_taken},
        {"getresuid failing", {"getresuid", 1, "", EFAULT, -1, false}, false, not_taken},
        {"capget failing", {"capget", 1, "", EFAULT, -1, false}, false, not_taken},
    };
  }
  DbInvocation build;
  build.command = DbCommand::Build;
  build.files = {"messages.txt", "MSGS.DAT"};
  {
    // The same build, the switch taken: the database is written.
    scratch::GameDirectory directory(files);
    scripted::ScriptedCalls table;
    owned::ActAsSuperuser(table, owned::OwnCurrentDirectory());
    EXPECT_EQ(BuildDatabase(build), kCommandDone) << table.script.errors;
    EXPECT_EQ(table.identity.process.effective_uid, owned::OwnCurrentDirectory());
    EXPECT_EQ(directory.Now().at("MSGS.DAT").size(), 2u * 160u);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::GameDirectory directory(files);
    scripted::ScriptedCalls table;
    const uid_t owner = owned::OwnCurrentDirectory();
    owned::ActAsSuperuser(table, owner);
    if (c.unlisted) table.identity.users.erase(owner);
    if (!c.fault.name.empty()) table.script.faults.push_back(c.fault);
    EXPECT_EQ(BuildDatabase(build), kCommandFailed);
    EXPECT_EQ(table.script.errors, "oskiver-db: " + c.said);
    EXPECT_EQ(table.script.met, c.fault.name.empty() ? 0 : 1);
    EXPECT_EQ(directory.Now(), files);
    // The only open is the switch's own, of the directory.
    for (const Call& call : table.script.calls) {
      if (call.name == "open" || call.name == "openat" || call.name == "mkostemp") {
        EXPECT_EQ(call.what.rfind(". O_RDONLY|O_DIRECTORY", 0), 0u) << call.name << " "
                                                                    << call.what;
      }
    }
    EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
  }
}

TEST(UserWords, NameAndNumberOrTheNumberAlone) {
  EXPECT_EQ(UserWords(HostUser{65534, "nobody", true}), "nobody (65534)");
  EXPECT_EQ(UserWords(HostUser{0, "root", true}), "root (0)");
  EXPECT_EQ(UserWords(HostUser{4242, "4242", false}), "user 4242");
  // A user the database knows by number.
  EXPECT_EQ(UserWords(UserOfId(0)), "root (0)");
}

}  // namespace

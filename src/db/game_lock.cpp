#include "db/game_lock.h"

#include <optional>

#include "common/shown_name.h"
#include "db/command_output.h"
#include "db/db_files.h"
#include "files/data_file.h"
#include "platform/directory_listing.h"
#include "platform/host_users.h"
#include "platform/host_file.h"

using host::Fault;

namespace {

std::string Seconds(int seconds) {
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

std::string LockHeldText(const std::string& file, const std::string& directory, int seconds) {
  return ShownName(file) + " in " + directory + ": locked as a run locks it, for " +
         Seconds(seconds) +
         " (Ctrl+C lets go of it at once)\n"
         "meanwhile oskiver-db check in this directory on another machine should say "
         "\"locked right now\"; if it says \"no lock held\", the file system keeps each "
         "machine's locks to itself, and runs on two machines can lose posts\n";
}

std::string LockLetGoText(const std::string& file, const std::string& directory, int seconds) {
  return ShownName(file) + " in " + directory + ": let go after " + Seconds(seconds) + "\n";
}

int HoldGameLock(const DbInvocation& invocation) {
  const std::string directory = invocation.files.empty() ? "." : invocation.files[0];
  // Run as root, the lock is taken as the directory's owner, as a run takes it.
  if (std::string error = ActAsOwnerOfDirectoryOf(directory + "/twsmf.dat"); !error.empty()) {
    return FailCommand(error);
  }
  // From inside the directory, as a run started there finds the file.
  if (std::string error = EnterDirectory(directory); !error.empty()) return FailCommand(error);
  const std::string where = CurrentDirectoryShown();
  if (const std::string error = RootWriteRefusal("twsmf.dat"); !error.empty()) {
    return FailCommand(error + "; nothing was locked");
  }
  host::HeldDirectory here;
  if (const Fault fault = host::OpenStartDirectory(0, false, here.directory);
      fault != Fault::None) {
    return FailCommand("cannot open the directory " + where + ": " + fault.words);
  }
  std::optional<std::string> found;
  if (const Fault fault = host::FindEntry(here.directory, "twsmf.dat", found);
      fault != Fault::None) {
    return FailCommand("cannot list the directory " + where + ": " + fault.words);
  }
  if (!found) {
    return FailCommand("twsmf.dat is not in " + where +
                       " in any letter case: nothing to lock, and nothing was created");
  }
  const std::string label = ShownName(*found) + " in " + where;
  host::HeldFile file;
  if (const Fault fault = host::OpenFile(here.directory, *found, host::Mode::ReadWrite, file.file);
      fault != Fault::None) {
    const std::string& why = fault.words;
    if (fault == Fault::NotRegular) {
      return FailCommand(label + " is not a regular file" + (why.empty() ? "" : ": " + why));
    }
    return FailCommand("cannot open " + label + " for writing, as a run does: " + why);
  }
  const Fault lock = host::LockWholeFile(file.file, true, kLockWaitMs);
  switch (lock) {
    case Fault::None: break;
    case Fault::Sharing:
      return FailCommand("cannot lock " + label +
                         ": held by another program (a run of oskiver, or oskiver-db lock) "
                         "past the 5 seconds a run waits");
    case Fault::NoLocks:
      return FailCommand("cannot lock " + label +
                         ": the file system keeps no locks, and a run posts there without one");
    default: return FailCommand("cannot lock " + label + ": " + lock.words);
  }
  if (const int shown = ShowOutput(LockHeldText(*found, where, invocation.seconds));
      shown != kCommandDone) {
    return shown;
  }
  if (const Fault fault = host::HoldLocked(file.file, invocation.seconds);
      fault != Fault::None) {
    return FailCommand("cannot wait with the lock of " + label + " held: " + fault.words);
  }
  host::UnlockWholeFile(file.file);
  host::Close(file.file);
  return ShowOutput(LockLetGoText(*found, where, invocation.seconds));
}

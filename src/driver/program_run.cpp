#include "driver/program_run.h"

#include <new>
#include <optional>
#include <string>

#include "common/run_error.h"
#include "console/console.h"
#include "console/failure_report.h"
#include "console/termination.h"
#include "driver/program_help.h"
#include "driver/run_sequence.h"
#include "files/data_file.h"
#include "platform/command_tail.h"
#include "platform/environment.h"
#include "platform/host_file.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "version.h"

namespace {

/// Acting as root in a game directory whose entries others can rename (they
/// may write it and it is not sticky), the run ends before it opens any
/// file: any of root's files could stand there under the name of a game's
/// file.  The standard error says why and what to change.
void RefuseRootWhereOthersRename(const host::Directory& here) {
  const host::Fault refused = host::RootMayWriteIn(here);
  if (refused == host::Fault::None) return;
  WriteAll(2, "oskiver: the game directory: " + refused.words + ": root does not run there; " +
                  host::RenameFixes(".") + "\n");
  Raise(Failure::PermissionDenied);
}

}  // namespace

int RunProgram(int argc, char** argv) {
  host::HeldDirectory game;
  bool game_held = false;
  try {
    if (!PrepareProcess()) Raise(Failure::DeviceUnavailable);
    // --help and --version open no file and act as nobody: they are answered
    // wherever the program is run, in a directory root refuses to run in too.
    if (const auto answer = ProgramAnswer(SoleArgument(argc, argv), kProgramVersion)) {
      // An answer that did not arrive whole (a full disk, a closed pipe) is a
      // failure of its own, told where the answer could not go.
      if (WriteAll(1, *answer)) return 0;
      WriteAll(2, "oskiver: cannot write the standard output\n");
      return 1;
    }
    // The game directory (the current one), held for the run and looked at
    // once: the owner's identity is taken from it, and every file of the run
    // is found from it.  Held only for a look (nothing in it is read by the
    // holding), it is judged again for the identity taken.  One that cannot
    // be opened is left to each file's own open, which reports it.
    game_held = host::OpenStartDirectory(0, false, game.directory) == host::Fault::None;
    // Run by the superuser in a directory another user owns, the run takes
    // that user's rights before it opens any file: whatever that user could
    // have put there (a link to a file of the system's, a device) is opened
    // only as far as that user may.
    // An owner the user database does not know is refused, and says so on
    // the standard error: the report alone would not tell the sysop why.
    const OwnerSwitch identity =
        game_held ? ActAsDirectoryOwner(game.directory) : ActAsDirectoryOwner(".");
    if (!identity.refusal.empty()) WriteAll(2, "oskiver: " + identity.refusal + "\n");
    if (!identity.Acting()) Raise(Failure::PermissionDenied);
    if (game_held) RefuseRootWhereOthersRename(game.directory);
  } catch (const RunError& error) {
    // The null device cannot stand in for a closed standard stream: a file
    // the run opened could take the stream's place, so the run ends before
    // it starts, with the report where the standard output still goes.
    WriteStandardOutput(FailureReport(error));
    return error.number;
  }
  const std::string no87 = No87Line(No87Entry());
  if (!no87.empty()) WriteStandardOutput(no87);

  Console console = StartConsole(OpenTerminal());
  DataFile slot;
  if (game_held) slot.game = &game.directory;
  int exit_code = 0;
  bool failed = false;
  std::optional<RunError> failure;
  try {
    exit_code = RunSequence(console, slot, CommandTail(argc, argv));
    Close(slot);
  } catch (const RunError& error) {
    failure = error;
  } catch (const std::bad_alloc&) {
    failure = FailureAt(Failure::InsufficientMemory);
  } catch (...) {
    failure = FailureAt(Failure::Unprintable);
  }
  if (failure) {
    // Any failure ends the run here: the open file closed, the report, the
    // key wait at the console.  What was written stays written.  The file
    // goes first, so that no report that waits for its reader holds it.
    Abandon(slot);
    ReportFailure(console, *failure);
    WaitAtConsole(console);
    exit_code = failure->number;
    failed = true;
  }
  EndConsole(console, failed);
  return exit_code;
}

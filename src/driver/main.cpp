// oskiver: posts one message from a message database into the TradeWars 2002
// game in the current directory, as if one player had sent it to another.

#include "common/run_error.h"
#include "console/console.h"
#include "console/failure_report.h"
#include "console/termination.h"
#include "driver/program_help.h"
#include "driver/run_sequence.h"
#include "files/data_file.h"
#include "platform/command_tail.h"
#include "platform/environment.h"
#include "platform/output.h"
#include "platform/process.h"
#include "platform/terminal.h"

#ifndef OSKIVER_VERSION
#error "OSKIVER_VERSION must be set by the build"
#endif

int main(int argc, char** argv) {
  try {
    if (!PrepareProcess()) Raise(Failure::DeviceUnavailable);
  } catch (const RunError& error) {
    // The null device cannot stand in for a closed standard stream: a file
    // the run opened could take the stream's place, so the run ends before
    // it starts, with the report where the standard output still goes.
    WriteStandardOutput(FailureReport(error));
    return error.number;
  }
  if (const auto answer = ProgramAnswer(SoleArgument(argc, argv), OSKIVER_VERSION)) {
    WriteStandardOutput(*answer);
    return 0;
  }
  const std::string no87 = No87Line(No87Entry());
  if (!no87.empty()) WriteStandardOutput(no87);

  Console console = StartConsole(OpenTerminal());
  DataFile slot;
  int exit_code = 0;
  bool failed = false;
  try {
    exit_code = RunSequence(console, slot, CommandTail(argc, argv));
    Close(slot);
  } catch (const RunError& error) {
    // Any failure ends the run here: the report, the open file closed, the
    // key wait at the console.  What was written stays written.
    ReportFailure(console, error);
    Abandon(slot);
    WaitAtConsole(console);
    exit_code = error.number;
    failed = true;
  }
  EndConsole(console, failed);
  return exit_code;
}

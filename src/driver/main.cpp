// oskiver: posts one message from a message database into the TradeWars 2002
// game in the current directory, as if one player had sent it to another.

#include <new>

#include "common/memory_reserve.h"
#include "common/run_error.h"
#include "console/failure_report.h"
#include "driver/program_run.h"
#include "platform/output.h"

int main(int argc, char** argv) {
  // Out of memory, the report is written from a buffer of its own.
  if (!KeepMemoryReserve()) {
    WriteStandardOutput(FailureReportBytes(FailureAt(Failure::InsufficientMemory)).View());
    return NumberOf(Failure::InsufficientMemory);
  }
  try {
    return RunProgram(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory ran out before the console was set up or while a failure was
    // being reported: the report alone, as plain bytes.
    WriteStandardOutput(FailureReportBytes(FailureAt(Failure::InsufficientMemory)).View());
    return NumberOf(Failure::InsufficientMemory);
  } catch (...) {
    WriteStandardOutput(FailureReportBytes(FailureAt(Failure::Unprintable)).View());
    return NumberOf(Failure::Unprintable);
  }
}

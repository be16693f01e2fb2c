#include "console/termination.h"

#include <cstddef>

#include "console/failure_report.h"
#include "platform/keyboard.h"
#include "platform/output.h"

std::string No87Line(const std::optional<std::string>& entry) {
  if (!entry) return {};
  std::size_t start = entry->find_first_not_of(' ');
  if (start == std::string::npos) return {};
  return entry->substr(start) + "\r\n";
}

void ReportFailure(Console& console, const RunError& error) {
  HandOverDisplay(console);
  WriteGathered(console, FailureReport(error));
}

void WaitAtConsole(Console& console) {
  if (!console.terminal.input_is_terminal || !console.terminal.output_is_terminal) return;
  WriteStandardOutput(kKeyWaitPrompt);
  // The short pause of the prompt: 200 x 1000 rounds.
  volatile int rounds = 0;
  while (rounds < 200 * 1000) rounds = rounds + 1;
  WaitForKey();
  WriteStandardOutput("\r\n");
}

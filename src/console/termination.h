#pragma once
#include <optional>
#include <string>

#include "console/console.h"
#include "common/run_error.h"

/// The line written at start for the environment entry NO87=: its text with
/// the blanks at its start skipped, and CR LF; empty when there is no entry
/// or its text is empty.
std::string No87Line(const std::optional<std::string>& entry);

/// Writes the failure report through the standard output, starting where the
/// console's cursor stands.
void ReportFailure(Console& console, const RunError& error);

/// At the console (standard input and output both terminals): the prompt,
/// a short pause, the keys typed ahead discarded, one key awaited unseen.
void WaitAtConsole(Console& console);

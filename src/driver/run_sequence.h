#pragma once
#include <string_view>

#include "common/failure.h"
#include "console/console.h"
#include "files/data_file.h"

/// The program's one procedure: takes the command line, shows the banner,
/// counts the players, picks a recipient and a message, posts it into
/// twsmf.dat and shows recipient and sender.  Gives 0 after "Done!" and
/// kRefusedExitCode after the refusal; any failure raises a RunError.
int RunSequence(Console& console, DataFile& slot, std::string_view command_tail);

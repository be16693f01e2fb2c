#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_error.h"

/// What a name given to the file slot names once the DOS name rules have
/// passed it: a character device (the screen or a printer), or a file reached
/// by path parts on the host.
struct DosName {
  bool device = false;            ///< SCRN: or LPT1: to LPT3:
  char drive = 0;                 ///< the drive letter given, in capitals; 0 for the current drive
  bool from_root = false;         ///< the name started with a backslash or slash
  std::vector<std::string> parts; ///< directories as written, then the file's 8.3 name
};

/// Applies the name rules, each failing as named: an empty name
/// BadFileNameOrNumber; the device names (KYBD: and CONS: BadFileMode, PIPE:,
/// COM1: and COM2: DeviceUnavailable, an LPT name followed by anything but
/// blanks or BIN BadFileName); a drive letter DeviceUnavailable where the host
/// has none (`drive_letters` false), otherwise the drive, and a drive with no
/// name after it BadFileName; the character checks and the 8.3 rule of the
/// file's own name BadFileName.  Blanks at the end of a part's base name or
/// extension are dropped.
DosName ParseDosName(std::string_view name, bool drive_letters = false);

/// The same rules as a question: sets `read` to what the name names and
/// gives nothing, or gives the failure ParseDosName raises.
std::optional<RunError> ReadDosName(std::string_view name, bool drive_letters, DosName& read);

#pragma once
#include "common/failure.h"
#include "platform/host_file.h"

/// The failures of the host's faults, for each kind of file step.  A step
/// that the host refuses ends the run with one of these.
namespace host_errors {

/// A directory on the way to the file could not be opened.
Failure OfDirectory(host::Fault fault);

/// The file could not be opened, after every attempt.
Failure OfOpen(host::Fault fault);

/// A missing file could not be created.
Failure OfCreate(host::Fault fault);

/// The lock was refused: Sharing when the wait for another process ran out.
Failure OfLock(host::Fault fault);

/// A read was refused.
Failure OfRead(host::Fault fault);

/// A write was refused.
Failure OfWrite(host::Fault fault);

/// A file written to is left in a state the run cannot vouch for: the cut
/// back after a short write failed and part of the write stays, or the close
/// after a write reported written bytes lost.  Never DiskFull, which tells
/// of a file left as it was.
Failure OfUnsureWrite(host::Fault fault);

}  // namespace host_errors

#pragma once
// POSIX only: the guard every open of the host layer passes its descriptor
// through.

namespace host {

/// The descriptor `fd` that an open of the host layer just made, kept off
/// the standard streams' numbers.  A process started with standard input,
/// output or error closed gets the lowest free number from its next open:
/// a file there would receive what is written to that stream (a warning
/// written into a database).  A descriptor of 0, 1 or 2 is moved to the
/// lowest free number above 2, close-on-exec, and the low one closed again,
/// so that the stream stays closed and a write to it fails as before.
/// Gives the descriptor to use, or -1 with errno set when the move failed
/// (the low one is closed then too); -1 given stays -1, errno kept.  A run
/// whose streams are open pays nothing.
int OffStandardStreams(int fd);

}  // namespace host

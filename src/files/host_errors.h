#pragma once

/// The failure numbers of the host's error numbers, for each kind of file
/// step.  A step that the host refuses ends the run with one of these.
namespace host_errors {

/// A directory on the way to the file could not be opened.
int OfDirectory(int error);

/// The file could not be opened, after every attempt.
int OfOpen(int error);

/// A missing file could not be created.
int OfCreate(int error);

/// A read was refused.
int OfRead(int error);

/// A write was refused.
int OfWrite(int error);

}  // namespace host_errors

#pragma once
// Windows only: the guard every open of the host layer passes its handle
// through.
#include <windows.h>

namespace host {

/// The handle `handle` that an open of the host layer just made, kept apart
/// from the standard streams.  Windows numbers no handle from 0, but a
/// standard stream's slot can still name a handle that was closed (a parent
/// that closed it, a program that closed its own): Windows may give that
/// value to the next file opened, which would then receive what is written
/// to the stream.  Where a new handle is the one a standard slot names, the
/// slot is emptied, so that the stream stays closed and a write to it fails
/// as before; the handle is the file's.  Gives `handle`; asks the kernel
/// nothing (the slots are the process's own).
HANDLE OffStandardStreams(HANDLE handle);

}  // namespace host

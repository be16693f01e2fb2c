/*
 * Turns a host fault into the failure that ends the run, one function for each kind of file step.
 * Where a fault has a meaning of its own in a step, the function picks it out first; the rest goes
 * to one shared table. The same fault can therefore end differently: DiskFull gives TooManyFiles
 * from OfCreate, DiskFull from OfWrite and PathFileAccessError from OfUnsureWrite.
 */
#include "files/host_errors.h"

using host::Fault;

namespace host_errors {

namespace {

/// The faults that mean the same whatever the step.
Failure Common(Fault fault) {
  switch (fault) {
    case Fault::NameTooLong: return Failure::BadFileName;
    case Fault::TooManyFiles: return Failure::TooManyFiles;
    case Fault::NoDevice: return Failure::DeviceUnavailable;
    case Fault::DeviceError: return Failure::DeviceIoError;
    case Fault::NotReady: return Failure::DiskNotReady;
    case Fault::ReadOnlyDisk:
    case Fault::Sharing: return Failure::PermissionDenied;
    // Takes every fault without a case, such as NotFound from OfOpen; None would land here too, so
    // callers test for it first.
    default: return Failure::PathFileAccessError;
  }
}

}  // namespace

Failure OfDirectory(Fault fault) {
  if (fault == Fault::NotFound || fault == Fault::PathNotFound) return Failure::PathNotFound;
  return Common(fault);
}

Failure OfOpen(Fault fault) {
  if (fault == Fault::PathNotFound) return Failure::PathNotFound;
  return Common(fault);
}

Failure OfCreate(Fault fault) {
  // No room for the directory entry.
  if (fault == Fault::DiskFull) return Failure::TooManyFiles;
  return Common(fault);
}

Failure OfLock(Fault fault) { return Common(fault); }

Failure OfRead(Fault fault) { return Common(fault); }

Failure OfWrite(Fault fault) {
  if (fault == Fault::DiskFull) return Failure::DiskFull;
  return Common(fault);
}

Failure OfUnsureWrite(Fault fault) { return Common(fault); }

}  // namespace host_errors

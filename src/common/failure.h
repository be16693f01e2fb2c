#pragma once

/// The failure numbers a run can end with, each with the message text of
/// MessageOf.  The numbers are those of the failure report and the exit code.
enum class Failure : int {
  FileNotFound = 2,
  IllegalFunctionCall = 5,
  Overflow = 6,
  InsufficientMemory = 8,
  TypeMismatch = 13,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNameOrNumber = 52,
  BadFileMode = 54,
  DeviceIoError = 57,
  DiskFull = 61,
  BadRecordNumber = 63,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
  DiskReadError = 100,
  Unprintable = 255,
};

/// The number of a failure, as the report and the exit code give it.
constexpr int NumberOf(Failure failure) { return static_cast<int>(failure); }

/// The exit code of a run whose command line holds no "I:": refused before
/// anything is done, as a wrong command line of oskiver-db is.
inline constexpr int kRefusedExitCode = 2;

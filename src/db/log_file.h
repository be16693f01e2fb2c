#pragma once
#include <string>
#include <string_view>

#include "platform/host_file.h"

/// The file that log --to appends a run's output and its dated line to:
/// opened (or created, as the acting user) as every file is opened, under the
/// rules of the directories on its way, and appended to under its lock.
/// Every call gives the error in words, or an empty text.
struct LogFile {
  std::string name;  ///< as given
  host::HeldFile file;
};

/// Opens the file at `path` for writing, or creates it when it is missing.
std::string OpenLogFile(const std::string& path, LogFile& log);

/// Writes `bytes` at the file's end, under its lock: a write that stores
/// only part of them is taken back, so that the file holds whole pieces.
std::string AppendToLogFile(LogFile& log, std::string_view bytes);

/// Closes the file, checked: a close that fails may have lost what was written.
std::string CloseLogFile(LogFile& log);

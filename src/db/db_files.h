#pragma once
#include <cstddef>
#include <string>
#include <string_view>

/// The bytes of a file, or why they could not be had.
struct FileBytes {
  std::string bytes;
  std::string error;  ///< empty when the file was read
  std::string name;   ///< the name the file was found under
};

/// Where the file's own name starts in `path`: after its last directory
/// separator (and, on Windows, after a drive's colon).
std::size_t FileNameStart(std::string_view path);

/// Reads a text file whole: any file that can be read, a pipe included.
FileBytes ReadTextFile(const std::string& path);

/// Reads a file of records whole: regular files only, under a shared lock,
/// so that a run of oskiver writing it at the moment is waited for (up to 5
/// seconds) and no record is seen half written.
FileBytes ReadRecordFile(const std::string& path);

/// Reads the game's message file twsmf.dat of the current directory as
/// ReadRecordFile does, found regardless of letter case.
FileBytes ReadGameMessageFile();

/// Replaces the file at `path` with `bytes`: written to a new file in the same
/// directory and renamed over the old one only once complete, so that the old
/// file stays as it was when anything fails.  A file replaced keeps its
/// permissions; a new one gets those the umask allows.  Gives the error, or
/// an empty text.
std::string ReplaceFile(const std::string& path, std::string_view bytes);

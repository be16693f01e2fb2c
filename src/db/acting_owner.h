#pragma once
#include <string>

/// The directory a file named by `path` is in: the part before the file's
/// own name, or "." when the path has none.
std::string DirectoryOf(const std::string& path);

/// When the process runs as the superuser and `directory` belongs to another
/// user, takes that user's identity for good, as a run in that directory
/// does, so that every file is opened with that user's rights; gives the
/// error, or an empty text.
std::string ActAsOwnerOf(const std::string& directory);

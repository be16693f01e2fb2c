#include "db/acting_owner.h"

#include "db/db_files.h"
#include "db/shown_name.h"
#include "platform/process.h"

std::string DirectoryOf(const std::string& path) {
  const std::size_t start = FileNameStart(path);
  return start == 0 ? std::string(".") : path.substr(0, start);
}

std::string ActAsOwnerOf(const std::string& directory) {
  if (ActAsDirectoryOwner(directory) == OwnerIdentity::Failed) {
    return "cannot act as the owner of " + ShownName(directory) +
           ", as a run there would; nothing was read";
  }
  return {};
}

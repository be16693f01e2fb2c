#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "platform/process.h"
#include "platform/system_calls-posix.h"

bool PrepareProcess() {
  bool fit = true;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (host::sys.fcntl(fd, F_GETFD) != -1) continue;
    // The lowest free descriptor is the closed one, or a lower one that the
    // loop has just filled.
    const int null = host::sys.open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null < 0) {
      fit = false;
    } else if (null != fd) {
      if (host::sys.dup2(null, fd) != fd) fit = false;
      host::sys.close(null);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  return fit;
}

OwnerIdentity ActAsDirectoryOwner(const std::string& path) {
  if (geteuid() != 0) return OwnerIdentity::Kept;
  // The directory itself is looked at, through a link if it is one: the
  // user who can change what is in it is the one the files are trusted as.
  const int fd = host::sys.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return OwnerIdentity::Failed;
  struct stat status{};
  const int looked = host::sys.fstat(fd, &status);
  host::sys.close(fd);
  if (looked != 0) return OwnerIdentity::Failed;
  if (status.st_uid == 0) return OwnerIdentity::Kept;

  const uid_t uid = status.st_uid;
  // The owner's own group and groups when the user is known; otherwise the
  // directory's group and no other.
  gid_t gid = status.st_gid;
  std::vector<gid_t> groups;
  if (const passwd* user = host::sys.getpwuid(uid)) {
    gid = user->pw_gid;
    int count = 32;
    for (;;) {
      groups.assign(static_cast<std::size_t>(count), 0);
      int got = count;
      if (host::sys.getgrouplist(user->pw_name, gid, groups.data(), &got) >= 0) {
        groups.resize(static_cast<std::size_t>(got));
        break;
      }
      if (got <= count) return OwnerIdentity::Failed;
      count = got;
    }
  }
  if (groups.empty()) groups.push_back(gid);
  if (host::sys.setgroups(groups.size(), groups.data()) != 0) return OwnerIdentity::Failed;
  if (host::sys.setresgid(gid, gid, gid) != 0) return OwnerIdentity::Failed;
  if (host::sys.setresuid(uid, uid, uid) != 0) return OwnerIdentity::Failed;
  // The superuser must be out of reach for good: a way back would let a
  // planted file be opened as root after all.
  if (getuid() != uid || geteuid() != uid || getegid() != gid || host::sys.setuid(0) == 0) {
    return OwnerIdentity::Failed;
  }
  return OwnerIdentity::Taken;
}

bool ActsAsSuperuser() { return geteuid() == 0; }

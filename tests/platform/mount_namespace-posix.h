#pragma once
// Linux only: a part of a test run in a child process in a mount namespace
// of its own, where it may mount what it needs: nothing it mounts outlives
// the child or reaches the machine's mounts.  The part's findings come back
// as text, for the test to check in its own process.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace mount_namespace {

/// What the child said: the part's lines, or why the machine forbids a
/// mount namespace.
struct Said {
  bool forbidden = false;
  std::string text;
  std::vector<std::string> lines;
};

/// Runs `part` in a child process in a private mount namespace, after
/// `prepare` (the mounts it needs, false with errno where one is refused);
/// gives the lines of the text `part` gives.
inline Said Run(const std::function<bool()>& prepare, const std::function<std::string()>& part) {
  Said said;
  int ends[2];
  if (::pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe: " << std::strerror(errno);
    return said;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::string text;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || !prepare()) {
      text = std::string("forbidden: ") + std::strerror(errno);
    } else {
      text = part();
    }
    (void)!::write(ends[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  char piece[4096];
  for (ssize_t got; (got = ::read(ends[0], piece, sizeof piece)) > 0;) {
    said.text.append(piece, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  EXPECT_GE(child, 0) << std::strerror(errno);
  if (child > 0) {
    EXPECT_EQ(::waitpid(child, &status, 0), child);
  }
  said.forbidden = said.text.starts_with("forbidden: ");
  for (std::size_t at = 0; !said.forbidden && at < said.text.size();) {
    const std::size_t end = std::min(said.text.find('\n', at), said.text.size());
    said.lines.push_back(said.text.substr(at, end - at));
    at = end + 1;
  }
  return said;
}

/// True where the machine forbids the namespace or its mounts, for the test
/// to skip with `said.text` as the reason; in CI (CI set), which must run
/// every test, a failure as well.
inline bool Forbidden(const Said& said) {
  if (said.forbidden && std::getenv("CI")) {
    ADD_FAILURE() << "CI must run every test, but the machine forbids a mount namespace: "
                  << said.text;
  }
  return said.forbidden;
}

}  // namespace mount_namespace

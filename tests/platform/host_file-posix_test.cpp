#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/host_file.h"
#include "tests/platform/scripted_calls-posix.h"

namespace {

using host::Fault;

/// A directory of its own in the current directory, removed with what it
/// holds at the end.  It is reached from the current directory, not from the
/// root: under qemu-user the root of a program opened by name is the guest's
/// library root (-L), where no scratch directory is.
struct ScratchDirectory {
  std::string path;
  ScratchDirectory() {
    char name[] = "oskiver-host-XXXXXX";
    path = mkdtemp(name);
  }
  ~ScratchDirectory() { std::system(("rm -rf '" + path + "'").c_str()); }
  host::Directory Open() const {
    host::Directory current;
    EXPECT_EQ(host::OpenStartDirectory(0, false, current), Fault::None);
    host::Directory directory;
    EXPECT_EQ(host::OpenDirectory(current, path, directory), Fault::None);
    host::Close(current);
    return directory;
  }
};

TEST(HostFilePosix, OnlyADiskFileIsOpened) {
  ScratchDirectory scratch;
  const std::string in = scratch.path + "/";
  ASSERT_EQ(mkdir((in + "adir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((in + "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/null", (in + "device").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/comm", (in + "procfs").c_str()), 0);
  ASSERT_EQ(symlink("missing", (in + "dangling").c_str()), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (in + "socket").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  host::Directory directory = scratch.Open();
  for (const char* name : {"adir", "fifo", "device", "procfs", "socket"}) {
    for (const host::Mode mode :
         {host::Mode::ReadWrite, host::Mode::WriteOnly, host::Mode::ReadOnly}) {
      SCOPED_TRACE(name);
      host::File file;
      EXPECT_EQ(host::OpenFile(directory, name, mode, file), Fault::NotRegular);
      EXPECT_FALSE(host::IsOpen(file));
    }
  }
  // A link that leads nowhere is a missing file, and is not created through.
  host::File file;
  EXPECT_EQ(host::OpenFile(directory, "dangling", host::Mode::ReadWrite, file), Fault::NotFound);
  EXPECT_EQ(host::OpenFile(directory, "dangling", host::Mode::Create, file), Fault::Exists);
  struct stat status{};
  EXPECT_NE(stat((in + "missing").c_str(), &status), 0);
  // A disk file opens, and stays one on the open descriptor.
  ASSERT_EQ(host::OpenFile(directory, "new.dat", host::Mode::Create, file), Fault::None);
  host::FileStatus made;
  EXPECT_EQ(host::StatusOf(file, made), Fault::None);
  EXPECT_TRUE(made.regular);
  EXPECT_EQ(made.links, 1u);
  EXPECT_EQ(host::Close(file), Fault::None);
  ASSERT_EQ(host::OpenFile(directory, "new.dat", host::Mode::ReadWrite, file), Fault::None);
  EXPECT_EQ(host::Close(file), Fault::None);
  close(listener);
  host::Close(directory);
}

#ifdef __linux__
/// The size a record's place is taken from: asked of the file system with
/// the caches passed (statx, AT_STATX_FORCE_SYNC), from the file's look
/// where the kernel has no statx or a filter refuses it, and any other
/// refusal given as it is.
TEST(HostFilePosix, TheSizeIsAskedPastTheCachesOrOfTheFilesLook) {
  ScratchDirectory scratch;
  {
    FILE* file = std::fopen((scratch.path + "/twsmf.dat").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(std::string(372, 'x').c_str(), file);
    std::fclose(file);
  }
  host::Directory directory = scratch.Open();
  host::File file;
  ASSERT_EQ(host::OpenFile(directory, "twsmf.dat", host::Mode::ReadWrite, file), Fault::None);
  const struct {
    const char* name;
    int error;  ///< statx's, or 0 when it answers
    Fault fault;
    bool looked;  ///< the size came from fstat
  } cases[] = {
      {"statx answers", 0, Fault::None, false},
      {"no statx in the kernel", ENOSYS, Fault::None, true},
      {"statx filtered out", EPERM, Fault::None, true},
      {"a device error", EIO, Fault::DeviceError, false},
      {"refused", EACCES, Fault::AccessDenied, false},
      {"out of memory", ENOMEM, Fault::Other, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scripted::ScriptedCalls table;
    if (c.error != 0) table.script.faults.push_back({"statx", 1, "", c.error});
    std::int64_t size = -1;
    EXPECT_EQ(host::SizeOf(file, size), c.fault);
    EXPECT_EQ(size, c.fault == Fault::None ? 372 : 0);
    const auto asked = scripted::CallsNamed(table.script, "statx");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].what.find("AT_EMPTY_PATH AT_STATX_FORCE_SYNC STATX_SIZE"),
              std::string::npos)
        << asked[0].what;
    EXPECT_EQ(scripted::CallsNamed(table.script, "fstat").size(), c.looked ? 1u : 0u);
  }
  host::Close(file);
  host::Close(directory);
}
#endif

/// A hold of the lock: one pause of its seconds, gone on with after an
/// interruption; Ctrl+C, SIGTERM and SIGHUP caught meanwhile and given back
/// after, one ignored since the start left ignored; a pause refused given
/// as a fault.
TEST(HostFilePosix, AHoldPausesItsSecondsWithTheStoppingSignalsCaught) {
  ScratchDirectory scratch;
  host::Directory directory = scratch.Open();
  host::File file;
  ASSERT_EQ(host::OpenFile(directory, "twsmf.dat", host::Mode::Create, file), Fault::None);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction hangup_before{};
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &hangup_before), 0);
  const struct {
    const char* name;
    int error;  ///< the first pause's, or 0
    Fault fault;
    std::size_t pauses;
  } cases[] = {
      {"the pause passes", 0, Fault::None, 1},
      {"interrupted, then goes on", EINTR, Fault::None, 2},
      {"refused", EINVAL, Fault::Other, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct sigaction interrupt_before{};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &interrupt_before), 0);
    scripted::ScriptedCalls table;
    if (c.error != 0) table.script.faults.push_back({"nanosleep", 1, "", c.error});
    EXPECT_EQ(host::HoldLocked(file, 600), c.fault);
    const auto pauses = scripted::CallsNamed(table.script, "nanosleep");
    ASSERT_EQ(pauses.size(), c.pauses);
    for (const auto& pause : pauses) EXPECT_EQ(pause.what, "600000 ms");
    // Each caught signal: looked at, caught, given back; SIGHUP only looked at.
    std::map<long, int> asked;
    for (const auto& call : scripted::CallsNamed(table.script, "sigaction")) ++asked[call.detail];
    EXPECT_EQ(asked, (std::map<long, int>{{SIGHUP, 1}, {SIGINT, 3}, {SIGTERM, 3}}));
    struct sigaction interrupt_after{};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &interrupt_after), 0);
    EXPECT_EQ(interrupt_after.sa_handler, interrupt_before.sa_handler);
    struct sigaction hangup_after{};
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &hangup_after), 0);
    EXPECT_EQ(hangup_after.sa_handler, SIG_IGN);
    EXPECT_TRUE(host::IsOpen(file));
  }
  sigaction(SIGHUP, &hangup_before, nullptr);
  EXPECT_EQ(host::Close(file), Fault::None);
  host::Close(directory);
}

/// A user other than the process's and root, who owns planted names.
constexpr uid_t kOtherUser = 4712;
/// The user a run acts as, by the table's identity alone: the rule asks
/// the table who acts, and the host still lets the test (root) open all.
constexpr uid_t kBoardUser = 4713;

/// The rule of a directory others can write, on the real file system: each
/// name planted in a directory of root's, kept to root (0755), everyone's
/// (0777) and everyone's but sticky (1777), acted in by root and, through
/// the table's identity, by another user.  Only root can give a planted
/// name to another user.
TEST(HostFilePosix, ADirectoryOthersCanWriteKeepsTheirLinksAndHardLinksOut) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a planted name to another user takes root";
  ScratchDirectory scratch;
  const std::string in = scratch.path + "/";
  auto write = [](const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(bytes.c_str(), file);
    std::fclose(file);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  };
  ASSERT_EQ(mkdir((in + "away").c_str(), 0755), 0);
  write(in + "away/secret", "secret");
  write(in + "away/hidden", "hidden", 0600);
  ASSERT_EQ(mkdir((in + "game").c_str(), 0755), 0);
  const std::string game = in + "game/";
  write(game + "plain.dat", "plain");
  write(game + "open.dat", "open", 0666);
  write(game + "theirs.dat", "theirs");
  write(game + "private.dat", "private", 0600);
  ASSERT_EQ(chown((game + "theirs.dat").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(symlink("../away/secret", (game + "their-link").c_str()), 0);
  ASSERT_EQ(lchown((game + "their-link").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(symlink("../away/secret", (game + "my-link").c_str()), 0);
  ASSERT_EQ(symlink("../away/hidden", (game + "hidden-link").c_str()), 0);
  // A second name of a link of root's, as a member makes one where the
  // kernel's protected_hardlinks is off.
  ASSERT_EQ(symlink("../away/secret", (game + "pair-link").c_str()), 0);
  ASSERT_EQ(linkat(AT_FDCWD, (game + "pair-link").c_str(), AT_FDCWD,
                   (game + "linked-link").c_str(), 0),
            0);
  ASSERT_EQ(link((in + "away/secret").c_str(), (game + "hard-link").c_str()), 0);
  ASSERT_EQ(mkdir((game + "sub").c_str(), 0755), 0);
  write(game + "sub/inner.dat", "inner");
  ASSERT_EQ(symlink("sub", (game + "their-sub").c_str()), 0);
  ASSERT_EQ(lchown((game + "their-sub").c_str(), kOtherUser, kOtherUser), 0);

  constexpr auto N = Fault::None;
  constexpr auto U = Fault::Untrusted;
  constexpr auto A = Fault::AccessDenied;  // not written, but still read
  struct Case {
    const char* name;
    host::Mode mode;
    // Root acting in 0755, 0777, 1777; the board user acting in the same.
    host::FaultKind root[3];
    host::FaultKind board[3];
  };
  const Case cases[] = {
      {"plain.dat", host::Mode::ReadWrite, {N, U, N}, {N, A, N}},
      {"plain.dat", host::Mode::ReadOnly, {N, N, N}, {N, N, N}},
      {"open.dat", host::Mode::ReadWrite, {N, U, N}, {N, N, N}},
      {"private.dat", host::Mode::ReadOnly, {N, U, N}, {N, N, N}},
      {"theirs.dat", host::Mode::ReadOnly, {N, N, N}, {N, N, N}},
      {"theirs.dat", host::Mode::ReadWrite, {N, U, A}, {N, A, A}},
      {"theirs.dat", host::Mode::WriteOnly, {N, U, A}, {N, A, A}},
      {"their-link", host::Mode::ReadOnly, {N, U, U}, {N, U, U}},
      {"my-link", host::Mode::ReadOnly, {N, N, N}, {N, N, N}},
      // Where it leads, root's own directory, judges the write (the host's).
      {"my-link", host::Mode::ReadWrite, {N, U, N}, {N, N, N}},
      {"hidden-link", host::Mode::ReadOnly, {N, U, N}, {N, N, N}},
      {"linked-link", host::Mode::ReadOnly, {N, U, U}, {N, U, U}},
      {"hard-link", host::Mode::ReadOnly, {N, U, U}, {N, U, U}},
      {"their-sub/inner.dat", host::Mode::ReadOnly, {N, U, U}, {N, U, U}},
      {"sub/inner.dat", host::Mode::ReadOnly, {N, N, N}, {N, N, N}},
      {"new.dat", host::Mode::Create, {N, U, N}, {N, N, N}},
  };
  const mode_t modes[] = {0755, 0777, 01777};
  for (const bool board : {false, true}) {
    scripted::ScriptedCalls table;
    if (board) table.identity.process.effective_uid = kBoardUser;
    for (int column = 0; column < 3; ++column) {
      const mode_t mode = modes[column];
      ASSERT_EQ(chmod((in + "game").c_str(), mode), 0);
      host::Directory current;
      ASSERT_EQ(host::OpenStartDirectory(0, false, current), Fault::None);
      host::Directory directory;
      ASSERT_EQ(host::OpenDirectory(current, scratch.path + "/game", directory), Fault::None);
      host::Close(current);
      EXPECT_EQ(directory.others_write, mode != 0755);
      EXPECT_EQ(host::RootMayWriteIn(directory), !board && mode == 0777 ? U : N);
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (board ? " by the board user" : " by root") +
                     " in " + std::to_string(mode));
        unlink((game + "new.dat").c_str());
        host::File file;
        const Fault fault = host::OpenFile(directory, c.name, c.mode, file);
        EXPECT_EQ(fault, board ? c.board[column] : c.root[column]);
        if (fault == U || fault == A) {
          // The refusal has words of its own, and nothing was opened.
          EXPECT_NE(fault.words.find("can"), std::string::npos) << fault.words;
          EXPECT_FALSE(host::IsOpen(file));
        }
        host::Close(file);
      }
      if (!board && mode == 01777) {
        // The refusal names the link's user by number, or as the program
        // has set users to be named.
        const std::string number = std::to_string(kOtherUser);
        host::File file;
        EXPECT_NE(host::OpenFile(directory, "their-link", host::Mode::ReadOnly, file)
                      .words.find("is a link of user " + number + " in"),
                  std::string::npos);
        host::SetUserWords([](std::uint32_t id) { return "named (" + std::to_string(id) + ")"; });
        const Fault named = host::OpenFile(directory, "their-link", host::Mode::ReadOnly, file);
        host::SetUserWords(nullptr);
        EXPECT_NE(named.words.find("is a link of named (" + number + ") in"), std::string::npos)
            << named.words;
        EXPECT_FALSE(host::IsOpen(file));
      }
      // What a new file replaces: where the link leads, or, for another
      // user's file in a shared directory, nothing.
      host::HeldDirectory where;
      std::string leaf;
      ASSERT_EQ(host::Locate(directory, "my-link", where, leaf), Fault::None);
      EXPECT_EQ(leaf, "secret");
      EXPECT_FALSE(where.directory.others_write);
      // Reached through a directory others can rename in, root writes
      // nothing there either.
      EXPECT_EQ(host::RootMayWriteIn(where.directory), !board && mode == 0777 ? U : N);
      EXPECT_EQ(host::MayReplace(directory, "theirs.dat"), mode != 0755 ? U : N);
      EXPECT_EQ(host::MayReplace(directory, "plain.dat"), !board && mode == 0777 ? U
                                                          : board && mode == 0777 ? U
                                                                                  : N);
      EXPECT_EQ(host::MayReplace(directory, "open.dat"), !board && mode == 0777 ? U : N);
      host::Close(directory);
    }
  }
}

TEST(HostFilePosix, AWalkFollowsAtMostFortyLinks) {
  ScratchDirectory scratch;
  const std::string in = scratch.path + "/";
  {
    FILE* file = std::fopen((in + "end").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  // link0 -> link1 -> ... -> link40 -> end: 41 links, one too many.
  for (int i = 0; i <= 40; ++i) {
    const std::string target = i == 40 ? "end" : "link" + std::to_string(i + 1);
    ASSERT_EQ(symlink(target.c_str(), (in + "link" + std::to_string(i)).c_str()), 0);
  }
  host::Directory directory = scratch.Open();
  host::File file;
  EXPECT_EQ(host::OpenFile(directory, "link1", host::Mode::ReadOnly, file), Fault::None);
  host::Close(file);
  EXPECT_EQ(host::OpenFile(directory, "link0", host::Mode::ReadOnly, file), Fault::Other);
  EXPECT_FALSE(host::IsOpen(file));
  host::Close(directory);
}

}  // namespace

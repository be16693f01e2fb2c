// The host layer's opens in a process whose standard streams are closed: the
// scripted table answers an open with a stream's number, as the kernel gives
// the lowest free one, and every descriptor the layer hands out must still
// lie above the streams, the stream's number closed again.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/host_file.h"
#include "platform/stream_guard-posix.h"
#include "tests/platform/scripted_calls-posix.h"

namespace {

using host::Fault;

/// A scratch directory in the current directory holding MSGS.DAT, removed
/// at the end.
struct Scratch {
  std::string path;
  Scratch() {
    char name[] = "oskiver-streams-XXXXXX";
    path = mkdtemp(name);
    const int fd = ::open((path + "/MSGS.DAT").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    EXPECT_EQ(::write(fd, "message", 7), 7);
    ::close(fd);
  }
  ~Scratch() { std::system(("rm -rf '" + path + "'").c_str()); }
};

/// The identity of what `fd` (a descriptor of the test process) is open on.
ino_t InodeOf(int fd) {
  struct stat status{};
  EXPECT_EQ(::fstat(fd, &status), 0);
  return status.st_ino;
}

ino_t InodeOf(const std::string& path) {
  struct stat status{};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_ino;
}

/// One open of the host layer: what it opens, the words of the open the
/// table lands on a stream's number, and what its descriptor must be open
/// on; `open` gives the descriptor handed out (-1 when none) and its fault.
struct Opening {
  const char* what;
  const char* landing;  ///< the words of the open that lands on a stream
  std::string on;       ///< the path it must be open on (a new hidden file: not looked at)
  std::function<Fault(const host::Directory& in, std::intptr_t& handed)> open;
};

std::vector<Opening> Openings(const Scratch& scratch) {
  const std::string in = scratch.path + "/";
  return {
      {"a file opened for reading and writing", "MSGS.DAT O_RDWR", in + "MSGS.DAT",
       [](const host::Directory& directory, std::intptr_t& handed) {
         host::File file;
         const Fault fault = host::OpenFile(directory, "MSGS.DAT", host::Mode::ReadWrite, file);
         handed = file.value;
         return fault;
       }},
      {"a file created", "NEW.DAT O_RDWR|O_CREAT", in + "NEW.DAT",
       [](const host::Directory& directory, std::intptr_t& handed) {
         host::File file;
         const Fault fault = host::OpenFile(directory, "NEW.DAT", host::Mode::Create, file);
         handed = file.value;
         return fault;
       }},
      {"a new hidden file", ".MSGS.DAT.", "",
       [](const host::Directory& directory, std::intptr_t& handed) {
         host::File file;
         std::string name;
         const Fault fault = host::CreateHiddenFile(directory, "MSGS.DAT", 0600, {}, file, name);
         handed = file.value;
         return fault;
       }},
      {"a directory on the way", "oskiver-streams-", scratch.path,
       [&scratch](const host::Directory&, std::intptr_t& handed) {
         host::Directory start;
         EXPECT_EQ(host::OpenStartDirectory(0, false, start), Fault::None);
         host::Directory opened;
         const Fault fault = host::OpenDirectory(start, scratch.path, opened);
         host::Close(start);
         handed = opened.value;
         opened.value = -1;
         return fault;
       }},
      {"the current directory", ". O_PATH|O_DIRECTORY", ".",
       [](const host::Directory&, std::intptr_t& handed) {
         host::Directory start;
         const Fault fault = host::OpenStartDirectory(0, false, start);
         handed = start.value;
         start.value = -1;
         return fault;
       }},
  };
}

/// The scratch directory, opened before the table lands anything.
host::Directory OpenScratch(const Scratch& scratch) {
  host::Directory start;
  EXPECT_EQ(host::OpenStartDirectory(0, false, start), Fault::None);
  host::Directory directory;
  EXPECT_EQ(host::OpenDirectory(start, scratch.path, directory), Fault::None);
  host::Close(start);
  return directory;
}

TEST(StreamGuard, NoOpenHandsOutAStandardStreamsNumber) {
  Scratch scratch;
  for (const Opening& opening : Openings(scratch)) {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      SCOPED_TRACE(std::string(opening.what) + " landing on " + std::to_string(stream));
      std::system(("rm -f '" + scratch.path + "/NEW.DAT' '" + scratch.path + "'/.MSGS.DAT.*")
                      .c_str());
      host::Directory directory = OpenScratch(scratch);
      std::intptr_t handed = -1;
      {
        scripted::ScriptedCalls table;
        table.script.lands_on[opening.landing] = stream;
        EXPECT_EQ(opening.open(directory, handed), Fault::None);
        EXPECT_TRUE(table.script.lands_on.empty()) << "no open landed on the stream";
        // Moved above the streams, and the stream's number closed again.
        EXPECT_GT(handed, 2);
        EXPECT_TRUE(table.script.stand_ins.empty());
        const std::vector<scripted::Call> moves = scripted::CallsNamed(table.script, "fcntl");
        ASSERT_FALSE(moves.empty());
        EXPECT_NE(moves.front().what.find("F_DUPFD_CLOEXEC"), std::string::npos)
            << moves.front().what;
      }
      if (handed > 2) {
        // The descriptor is the one opened, close-on-exec.
        if (!opening.on.empty()) {
          EXPECT_EQ(InodeOf(static_cast<int>(handed)), InodeOf(opening.on));
        }
        EXPECT_EQ(::fcntl(static_cast<int>(handed), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        ::close(static_cast<int>(handed));
      }
      host::Close(directory);
    }
  }
}

TEST(StreamGuard, AMoveThatFailsFailsTheOpenAndLeavesNothingOpen) {
  Scratch scratch;
  for (const Opening& opening : Openings(scratch)) {
    for (const int error : {EMFILE, EINVAL}) {
      SCOPED_TRACE(std::string(opening.what) + " errno " + std::to_string(error));
      std::system(("rm -f '" + scratch.path + "/NEW.DAT' '" + scratch.path + "'/.MSGS.DAT.*")
                      .c_str());
      host::Directory directory = OpenScratch(scratch);
      std::intptr_t handed = -1;
      {
        scripted::ScriptedCalls table;
        table.script.lands_on[opening.landing] = STDERR_FILENO;
        table.script.faults.push_back(
            scripted::Fault{"fcntl", 0, "F_DUPFD_CLOEXEC", error, -1, false});
        const Fault fault = opening.open(directory, handed);
        EXPECT_EQ(table.script.met, 1);
        EXPECT_EQ(fault, error == EMFILE ? Fault::TooManyFiles : Fault::Other);
        EXPECT_EQ(handed, -1);
        // The stream's number closed again, and nothing else left open.
        EXPECT_TRUE(table.script.stand_ins.empty());
        EXPECT_TRUE(table.script.open.empty()) << scripted::OpenNames(table.script);
      }
      host::Close(directory);
    }
  }
}

TEST(StreamGuard, ADescriptorAboveTheStreamsIsLeftAsItIs) {
  scripted::ScriptedCalls table;
  EXPECT_EQ(host::OffStandardStreams(-1), -1);
  EXPECT_EQ(host::OffStandardStreams(3), 3);
  EXPECT_EQ(host::OffStandardStreams(200), 200);
  EXPECT_TRUE(table.script.calls.empty());
}

}  // namespace

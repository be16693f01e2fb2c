#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host_file.h"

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
  EXPECT_EQ(host::CheckRegularFile(file), Fault::None);
  EXPECT_EQ(host::Close(file), Fault::None);
  ASSERT_EQ(host::OpenFile(directory, "new.dat", host::Mode::ReadWrite, file), Fault::None);
  EXPECT_EQ(host::Close(file), Fault::None);
  close(listener);
  host::Close(directory);
}

}  // namespace

// The BSD lock held on a file, read from the kernel's table of locks
// without taking one, and told from a POSIX record lock.
#include "platform/held_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/host_file.h"
#include "platform/whole_file_lock-posix.h"
#include "tests/platform/scripted_calls-posix.h"
#include "tests/platform/sparse_file_directory-posix.h"

namespace {

using host::Fault;

#ifdef __linux__
TEST(HeldLocksPosix, ABsdLockIsReadFromTheKernelsTable) {
  ASSERT_EQ(::access("/proc/locks", R_OK), 0)
      << "the kernel's table of locks is read from /proc/locks: mount /proc (mount -t proc proc "
         "/proc)";
  SparseFileDirectory made;
  host::Directory game;
  ASSERT_EQ(made.Open(game), Fault::None);
  host::HeldFile file;
  ASSERT_EQ(host::OpenFile(game, "twsmf.dat", host::Mode::ReadOnly, file.file), Fault::None);
  host::Close(game);

  EXPECT_FALSE(BsdLockOn(file.file));
  // A POSIX record lock held on it is no BSD lock.
  const int posix = ::open(made.file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(posix, 0);
  struct flock whole = WholeFileLock(F_WRLCK);
  ASSERT_EQ(::fcntl(posix, F_SETLK, &whole), 0);
  EXPECT_FALSE(BsdLockOn(file.file));
  ::close(posix);

  const int holder = ::open(made.file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  for (const int kind : {LOCK_SH, LOCK_EX}) {
    SCOPED_TRACE(kind == LOCK_SH ? "shared" : "exclusive");
    ASSERT_EQ(::flock(holder, kind), 0);
    const auto held = BsdLockOn(file.file);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->exclusive, kind == LOCK_EX);
    EXPECT_EQ(held->process, ::getpid());
    {
      // No table of locks to read: nothing is told.
      scripted::ScriptedCalls table;
      table.script.faults.push_back({"open", 1, "", EACCES});
      EXPECT_FALSE(BsdLockOn(file.file));
    }
  }
  ::close(holder);
  EXPECT_FALSE(BsdLockOn(file.file));
}
#endif


}  // namespace

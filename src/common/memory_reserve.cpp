#include "common/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

/// What the end of a run out of memory allocates once the allocation has
/// failed: the thrown exception, the report's texts and the repaint of the
/// screen with the report on it.  Measured by failing each allocation of a run
/// in turn, redirected and at a terminal, it was never more than 4.7 KB with
/// the allocator's own overhead; the reserve holds three times that in four
/// pages, each of which costs the start a page fault.  (The exception itself
/// has the C++ runtime's emergency pool besides.)  A report that needs more,
/// as after a command line of a hundred kilobytes, is still made: main
/// writes it from a buffer of its own.
constexpr std::size_t kReserveBytes = 16 * 1024;

void* g_reserve = nullptr;

/// Called by operator new when an allocation fails: the reserve goes, and
/// the allocation fails for good with std::bad_alloc rather than being tried
/// again, since the run must end.
void GiveBackReserve() {
  std::free(g_reserve);
  g_reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

}  // namespace

bool KeepMemoryReserve() {
  g_reserve = std::malloc(kReserveBytes);
  if (g_reserve == nullptr) return false;
  // Every byte written, so that every page of the block is the program's and
  // not only promised: a host that hands out memory lazily would otherwise
  // find the pages when the reserve is needed, when there are none.  The
  // bytes are not zero, so that the write is not taken for a zeroing
  // allocation, which may leave fresh pages untouched.
  std::memset(g_reserve, 0xA5, kReserveBytes);
  std::set_new_handler(GiveBackReserve);
  return true;
}

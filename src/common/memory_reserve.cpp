#include "common/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

/// Enough for a thrown exception, the failure report and a repaint of the
/// screen: a few kilobytes each.
constexpr std::size_t kReserveBytes = 64 * 1024;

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
  // Touched, so that the pages are the program's and not only promised.
  static_cast<volatile char*>(g_reserve)[0] = 0;
  std::set_new_handler(GiveBackReserve);
  return true;
}

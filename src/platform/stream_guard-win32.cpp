#include "platform/stream_guard-win32.h"

#include "platform/system_calls-win32.h"

namespace host {

HANDLE OffStandardStreams(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return handle;
  static constexpr DWORD kSlots[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (const DWORD which : kSlots) {
    if (sys.GetStdHandle(which) == handle) sys.SetStdHandle(which, nullptr);
  }
  return handle;
}

}  // namespace host

#include <ctime>

#include "common/run_error.h"
#include "platform/clock.h"
#include "platform/system_calls-posix.h"

namespace {

/// The local calendar time now, with the hundredths cut (not rounded) from
/// the clock's finer fraction.  A clock that cannot be read, or a time that
/// has no local calendar form, is a failure of the clock device: the run
/// must not go on with a made-up time.
std::tm LocalNow(int& hundredths) {
  timespec now{};
  if (host::sys.clock_gettime(CLOCK_REALTIME, &now) != 0) Raise(Failure::DeviceIoError);
  std::tm local{};
  const time_t seconds = now.tv_sec;
  if (host::sys.localtime_r(&seconds, &local) == nullptr) Raise(Failure::DeviceIoError);
  hundredths = static_cast<int>(now.tv_nsec / 10000000L);
  return local;
}

}  // namespace

TimeOfDay ReadTimeOfDay() {
  int hundredths = 0;
  std::tm local = LocalNow(hundredths);
  TimeOfDay time;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  // A leap second shows as second 60; the PC clock has none.
  time.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  time.hundredths = hundredths;
  return time;
}

Date ReadDate() {
  int hundredths = 0;
  std::tm local = LocalNow(hundredths);
  Date date;
  date.year = local.tm_year + 1900;
  date.month = local.tm_mon + 1;
  date.day = local.tm_mday;
  return date;
}

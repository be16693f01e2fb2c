/*
 * Takes the local time and date from GetLocalTime, which reports no failure; each function makes
 * its own call, so a pair read across midnight can belong to different days.
 */
#include <windows.h>

#include "platform/clock.h"
#include "platform/system_calls-win32.h"

TimeOfDay ReadTimeOfDay() {
  SYSTEMTIME now{};
  host::sys.GetLocalTime(&now);
  TimeOfDay time;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  // Hundredths cut, not rounded, from the milliseconds.
  time.hundredths = now.wMilliseconds / 10;
  return time;
}

Date ReadDate() {
  SYSTEMTIME now{};
  host::sys.GetLocalTime(&now);
  Date date;
  date.year = now.wYear;
  date.month = now.wMonth;
  date.day = now.wDay;
  return date;
}

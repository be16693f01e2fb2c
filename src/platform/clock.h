#pragma once

/// A reading of the local time of day, cut to whole hundredths.
struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

/// A reading of the local date.
struct Date {
  int year = 1980;
  int month = 1;
  int day = 1;
};

/// Reads the host's real-time clock once, in local time.  A clock that
/// cannot be read ends the run with DeviceIoError.
TimeOfDay ReadTimeOfDay();

/// Reads the host's date once, in local time, failing as ReadTimeOfDay.
Date ReadDate();

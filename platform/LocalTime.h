// The machine's local date and time, for the identity record's time stamp.
#pragma once

namespace vexor {

struct LocalDateTime {
  int year = 2000;  // full year, e.g. 2016
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;   // 0-59
  int second = 0;   // 0-59
};

// The machine's local time now, milliseconds dropped. Thread-safe.
LocalDateTime SystemLocalNow();

// How far the machine's local time is ahead of UTC now, in minutes (daylight saving included):
// +180 in Moscow, -300 in New York in winter. Thread-safe.
int LocalUtcOffsetMinutes();

}  // namespace vexor

// The local clock, injected so the identity record's time stamp can be tested.
#pragma once

#include <functional>

namespace vexor {

struct LocalDateTime {
  int year = 2000;  // full year, e.g. 2016
  int month = 1;    // 1-12
  int day = 1;      // 1-31
  int hour = 0;     // 0-23
  int minute = 0;   // 0-59
  int second = 0;   // 0-59
};

using Clock = std::function<LocalDateTime()>;

// The machine's local time, milliseconds dropped.
LocalDateTime SystemLocalNow();

}  // namespace vexor

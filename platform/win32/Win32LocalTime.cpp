#include <windows.h>

#include "LocalTime.h"

namespace vexor {

LocalDateTime SystemLocalNow() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);  // cannot fail, and is safe on any thread
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

int LocalUtcOffsetMinutes() {
  TIME_ZONE_INFORMATION zone{};
  const DWORD which = ::GetTimeZoneInformation(&zone);
  // Bias is minutes to add to local time to get UTC; daylight time adds its own bias.
  LONG bias = zone.Bias;
  if (which == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  if (which == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  return static_cast<int>(-bias);
}

}  // namespace vexor

#include <windows.h>

#include "LocalTime.h"

namespace vexor {

LocalDateTime SystemLocalNow() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);  // cannot fail, and is safe on any thread
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace vexor

// The local clock, injected so the identity record's time stamp can be tested.
#pragma once

#include <functional>

#include "LocalTime.h"

namespace vexor {

using LocalClock = std::function<LocalDateTime()>;

}  // namespace vexor

// The machine's local time as the identity record takes it.
#include <gtest/gtest.h>

#include <ctime>

#include "LocalTime.h"

namespace vexor {
namespace {

// Field by field against the C library's own local time, taken within the same second.
TEST(SystemLocalNowTest, IsTheLocalTimeNow) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const LocalDateTime now = SystemLocalNow();
    const std::time_t after = std::time(nullptr);
    if (before != after) continue;  // a second boundary fell in between: try again
    const std::tm local = *std::localtime(&before);
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.month, local.tm_mon + 1);
    EXPECT_EQ(now.day, local.tm_mday);
    EXPECT_EQ(now.hour, local.tm_hour);
    EXPECT_EQ(now.minute, local.tm_min);
    EXPECT_EQ(now.second, local.tm_sec);
    return;
  }
  FAIL() << "no quiet second to compare in";
}

}  // namespace
}  // namespace vexor

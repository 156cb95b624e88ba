// Record ids: time-ordered version 7 UUIDs, their random part from the system's generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <regex>
#include <set>
#include <vector>

#include "RandomBytes.h"
#include "Uuid.h"

namespace vexor {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

TEST(UuidTest, TextHasTheVersionAndVariantWhateverTheBytes) {
  const struct {
    unsigned char fill;
    int version;
    const char* text;
  } cases[] = {
      {0x00, 7, "00000000-0000-7000-8000-000000000000"},
      {0xFF, 7, "ffffffff-ffff-7fff-bfff-ffffffffffff"},
      {0x5A, 4, "5a5a5a5a-5a5a-4a5a-9a5a-5a5a5a5a5a5a"},
  };
  for (const auto& c : cases) {
    std::array<unsigned char, 16> bytes;
    bytes.fill(c.fill);
    EXPECT_EQ(UuidText(bytes, c.version), c.text);
  }
}

// The first 48 bits are the moment in Unix milliseconds, so the text of a later id sorts after
// an earlier one's.
TEST(UuidTest, IdsBeginWithTheirMomentAndSortByIt) {
  const struct {
    long long ms;
    const char* prefix;
  } cases[] = {
      {0, "00000000-0000-7"},
      {1, "00000000-0001-7"},
      {1734518400000, "0193d95a-6400-7"},  // 2024-12-18 10:40:00 UTC
      {4102444800000, "03bb2cc3-d800-7"},  // 2100-01-01 00:00:00 UTC
  };
  std::string previous;
  for (const auto& c : cases) {
    const std::string id = TimeOrderedUuid(system_clock::time_point(milliseconds(c.ms)));
    EXPECT_EQ(id.substr(0, 15), c.prefix) << c.ms;
    EXPECT_LT(previous, id);
    previous = id;
  }
}

TEST(UuidTest, IdsAreWellFormedAndDoNotRepeatWithinOneMillisecond) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const system_clock::time_point now = system_clock::now();
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = TimeOrderedUuid(now);
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_TRUE(seen.insert(id).second) << "repeated: " << id;
  }
  // A request larger than one call of the system's may give still fills every byte.
  std::vector<unsigned char> big(1 << 20, 0);
  ASSERT_TRUE(FillRandomBytes(big.data(), big.size()));
  EXPECT_GT(std::count(big.begin(), big.end(), 0), 0);
  EXPECT_LT(std::count(big.begin(), big.end(), 0), 1 << 14);  // about 4096 zeros expected
}

}  // namespace
}  // namespace vexor

// Record ids: random version 4 UUIDs from the system's generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <vector>

#include "RandomBytes.h"
#include "Uuid.h"

namespace vexor {
namespace {

TEST(UuidTest, TextHasTheVersionAndVariantWhateverTheBytes) {
  const struct {
    unsigned char fill;
    const char* text;
  } cases[] = {
      {0x00, "00000000-0000-4000-8000-000000000000"},
      {0xFF, "ffffffff-ffff-4fff-bfff-ffffffffffff"},
      {0x5A, "5a5a5a5a-5a5a-4a5a-9a5a-5a5a5a5a5a5a"},
  };
  for (const auto& c : cases) {
    std::array<unsigned char, 16> bytes;
    bytes.fill(c.fill);
    EXPECT_EQ(UuidText(bytes), c.text);
  }
}

TEST(UuidTest, RandomIdsAreWellFormedAndDoNotRepeat) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = RandomUuid();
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

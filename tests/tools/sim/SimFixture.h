// The image and helpers shared by the end-to-end tests of vexor-sim.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExitStatus.h"
#include "SimHost.h"
#include "TestFiles.h"

namespace vexor::sim::e2e {

namespace status = exit_status;

// T = 12000 = 2^5 x 3 x 5^3 fits every block size tried here: 750 blocks of 0x010; 46 of 0x100
// and a tail of 240 bytes (block 49); 2 of 0xFFF and a tail of 4000 bytes (block 2).
inline const std::string kDescription = "VXTEST(1-9) /bild 19:49 02.06.16 /code 19:49 02.06.16";
inline constexpr std::size_t kTotal = 12000;

class SimFixture {
 public:
  SimFixture() {
    // A base before the region, so that region offsets and file offsets differ; the payload
    // pattern holds the frame's special bytes C0 and DB many times.
    vexor::testing::Bytes payload = vexor::testing::Pattern(kTotal - kDescription.size() - 8, 3);
    vexor::testing::WriteFile(
        image_, vexor::testing::ImageBytes(vexor::testing::Pattern(777, 1), payload, kDescription));
  }

  std::string Path(std::string_view name) const { return dir_.Path(name); }
  const std::string& image() const { return image_; }

  HostPlan Plan() const {
    HostPlan plan;
    plan.imagePath = image_;
    return plan;
  }

  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> args{"--image", image_};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

 private:
  vexor::testing::TempDir dir_;
  std::string image_ = dir_.Path("image.bin");
};

// Every "ASKsss nnn" line the host saw, as "sss nnn".
inline std::vector<std::string> Requests(const HostRecord& record) {
  std::vector<std::string> requests;
  for (const std::string& line : record.lines) {
    if (line.starts_with("ASK")) requests.push_back(line.substr(3));
  }
  return requests;
}

inline std::string Context(const HostRecord& record) {
  return "simulator output:\n" + record.output +
         (record.errors.empty() ? "" : "simulator errors:\n" + record.errors);
}

}  // namespace vexor::sim::e2e

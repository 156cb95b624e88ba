// How long before a deadline a paced simulator should stop sleeping and spin, from how late its
// recent wake-ups were. The margin is the 90th percentile of the last 64 wake-ups' lateness and
// a little slack: most sleeps then end on time, while a rare spell of late wake-ups (other work
// on the machine) no longer keeps every later sleep spinning for the worst of them, which on a
// virtual machine with many simulators side by side cost more CPU than the spell itself.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace vexor::sim {

class WakeUpLateness {
 public:
  using Duration = std::chrono::steady_clock::duration;
  static constexpr std::size_t kWindow = 64;
  // Until this many wake-ups have been seen, the margin is the limit itself.
  static constexpr std::size_t kSettled = 16;
  static constexpr Duration kSlack = std::chrono::microseconds(10);

  explicit WakeUpLateness(Duration limit) : limit_(limit), margin_(limit) {}

  // A wake-up this late (early counts as on time).
  void Note(Duration late);
  // How long before a deadline to stop sleeping: at most the limit.
  Duration Margin() const { return margin_; }

 private:
  Duration limit_;
  Duration margin_;
  std::array<Duration, kWindow> recent_{};
  std::size_t seen_ = 0;
};

}  // namespace vexor::sim

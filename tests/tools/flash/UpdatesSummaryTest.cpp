// A run's or a shift's summary: counts per reason, each port's last attempt, and the status the
// program ends with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExitCodes.h"
#include "UpdatesSummary.h"

namespace vexor::flash {
namespace {

// One call to `Add`; the order of a row's attempts matters, since a later one replaces the port's
// earlier verdict.
struct Attempt {
  std::string port;
  int status;
  // Failures are grouped by this text, so two "timeout" attempts become "2 timeout"; a passing
  // attempt leaves it empty.
  std::string why;
};

TEST(UpdatesSummaryTest, CountsEachReasonAndJudgesEachPortByItsLastAttempt) {
  const struct {
    const char* name;
    std::vector<Attempt> attempts;
    // Taken over the ports' last attempts, not over all attempts; with no attempts it is `kOk`.
    int worst;
    // The first line counts attempts; the lines after it give one verdict per port, ordered by
    // port name rather than by first attempt, with no newline at the end.
    std::string text;
  } cases[] = {
      {"nothing ran", {}, exit_code::kOk, "0 of 0 updated"},
      {"failed, then passed: no failure of the shift",
       {{"/dev/ttyUSB0", exit_code::kTimeout, "timeout"}, {"/dev/ttyUSB0", exit_code::kOk, ""}},
       exit_code::kOk,
       "1 of 2 updated; failed: 1 timeout\n  OK   /dev/ttyUSB0"},
      {"passed, then failed",
       {{"/dev/ttyUSB0", exit_code::kOk, ""},
        {"/dev/ttyUSB0", exit_code::kDeviceError, "device error 11"}},
       exit_code::kDeviceError,
       "1 of 2 updated; failed: 1 device error 11\n  FAIL /dev/ttyUSB0: device error 11"},
      {"the commonest reason first; the worst port's status wins",
       {{"/dev/ttyUSB1", exit_code::kDeviceError, "device error 11"},
        {"/dev/ttyUSB0", exit_code::kTimeout, "timeout"},
        {"/dev/ttyUSB0", exit_code::kTimeout, "timeout"},
        {"/dev/ttyUSB2", exit_code::kOk, ""},
        {"/dev/ttyUSB2", exit_code::kInterrupted, "interrupted"}},
       exit_code::kInterrupted,
       "1 of 5 updated; failed: 2 timeout, 1 device error 11, 1 interrupted\n"
       "  FAIL /dev/ttyUSB0: timeout\n  FAIL /dev/ttyUSB1: device error 11\n"
       "  STOP /dev/ttyUSB2: interrupted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdatesSummary summary;
    for (const Attempt& a : c.attempts) summary.Add(a.port, a.status, a.why);
    EXPECT_EQ(summary.Worst(), c.worst);
    EXPECT_EQ(summary.Text(true), c.text);
    // Without the port list only the counts remain. "0 of 0 updated" has no newline, so `find`
    // gives `npos` and `substr` keeps it whole.
    EXPECT_EQ(summary.Text(false), c.text.substr(0, c.text.find('\n')));
  }
}

// A shift of a thousand devices on two ports still ends in three lines.
TEST(UpdatesSummaryTest, StaysAsLongAsItsListOfPorts) {
  UpdatesSummary summary;
  for (int i = 0; i < 1000; ++i) {
    // Multiples of ten are even, so all 100 timeouts fall on ttyUSB0. Its last attempt, 998,
    // passes, as does 999 on ttyUSB1, so both ports end OK. The passing attempts carry "timeout"
    // too, which must not be counted.
    summary.Add(i % 2 ? "/dev/ttyUSB1" : "/dev/ttyUSB0",
                i % 10 ? exit_code::kOk : exit_code::kTimeout, "timeout");
  }
  EXPECT_EQ(summary.Text(true),
            "900 of 1000 updated; failed: 100 timeout\n  OK   /dev/ttyUSB0\n  OK   /dev/ttyUSB1");
}

}  // namespace
}  // namespace vexor::flash

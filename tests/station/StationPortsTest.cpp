// A line station's bookkeeping, scan by scan: which ports it starts, which it leaves alone,
// when a finished port is taken again, and the tally.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "StationPorts.h"

namespace vexor::station {
namespace {

// One step of a station's life: a scan (the ports there, "path" or "path>target" for a link
// re-pointed, "path@identity" for the device found there, "!path" for a port the filter
// refuses, "#path" for one that cannot be opened yet; and the names removed or made since the
// last scan), or an update's end ("ok path", "fail path"); what the step starts, refuses and leaves
// waiting, the tally after it, and the ports it finds gone (a scan), or the port an end finds
// gone meanwhile.
struct Step {
  std::vector<std::string> scan;
  std::string end;  // "ok P" or "fail P"; empty for a scan
  std::vector<std::string> started;
  std::vector<std::string> refused;
  StationTally tally;
  std::vector<std::string> waiting = {};
  std::vector<std::string> gone = {};
  std::vector<std::string> replaced = {};
};

// What a scan found, and the ports that cannot be opened now.
struct Scan {
  std::vector<ScannedPort> present;
  std::set<std::string> closed;
};

Scan Parse(const std::vector<std::string>& scan) {
  Scan parsed;
  for (std::string text : scan) {
    ScannedPort port;
    port.accepted = text.front() != '!';
    const bool closed = text.front() == '#';
    if (!port.accepted || closed) text.erase(0, 1);
    if (const auto at = text.find('@'); at != std::string::npos) {
      port.identity = text.substr(at + 1);
      text.erase(at);
    }
    const auto arrow = text.find('>');
    port.info.name = port.info.devicePath = text.substr(0, arrow);
    port.target = arrow == std::string::npos ? "/dev/pts/" + text : text.substr(arrow + 1);
    if (closed) parsed.closed.insert(port.info.devicePath);
    parsed.present.push_back(port);
  }
  return parsed;
}

std::vector<std::string> Paths(const std::vector<serial::PortInfo>& ports) {
  std::vector<std::string> paths;
  for (const auto& port : ports) paths.push_back(port.devicePath);
  return paths;
}

void Play(const char* story, const std::vector<Step>& steps) {
  SCOPED_TRACE(story);
  StationPorts station;
  std::set<std::string> probing;  // ports being updated, done or refused are never probed
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = steps[i];
    if (!step.end.empty()) {
      const auto blank = step.end.find(' ');
      const std::string path = step.end.substr(blank + 1);
      const bool gone = station.Finished(path, step.end.substr(0, blank) == "ok");
      EXPECT_EQ(gone ? std::vector<std::string>{path} : std::vector<std::string>{}, step.gone);
    } else {
      const Scan scan = Parse(step.scan);
      std::vector<std::string> probed;
      const StationPorts::Changes changes = station.Scan(
          scan.present,
          [&](const serial::PortInfo& port) {
            probed.push_back(port.devicePath);
            return !scan.closed.contains(port.devicePath);
          },
          step.replaced);
      EXPECT_EQ(Paths(changes.start), step.started);
      EXPECT_EQ(Paths(changes.refused), step.refused);
      EXPECT_EQ(Paths(changes.waiting), step.waiting);
      EXPECT_EQ(changes.gone, step.gone);
      // Only new ports and waiting ones are opened to see: the others are ours, or not wanted.
      std::vector<std::string> expected = step.started;
      for (const std::string& path : scan.closed) {
        if (std::find(step.refused.begin(), step.refused.end(), path) == step.refused.end()) {
          expected.push_back(path);
        }
      }
      std::sort(expected.begin(), expected.end());
      std::sort(probed.begin(), probed.end());
      EXPECT_EQ(probed, expected);
    }
    EXPECT_EQ(station.Tally().updated, step.tally.updated);
    EXPECT_EQ(station.Tally().failed, step.tally.failed);
    EXPECT_EQ(station.Tally().inProgress, step.tally.inProgress);
  }
}

TEST(StationPorts, StartsEachArrivalOnceAndAgainOnlyAfterItWentAndCameBack) {
  Play("one after another, then together",
       {{{"a"}, "", {"a"}, {}, {0, 0, 1}},
        {{"a", "b"}, "", {"b"}, {}, {0, 0, 2}},
        {{}, "ok a", {}, {}, {1, 0, 1}},
        {{"a", "b"}, "", {}, {}, {1, 0, 1}},  // a finished and is still there: left alone
        {{}, "fail b", {}, {}, {1, 1, 0}},
        {{"c", "d"}, "", {"c", "d"}, {}, {1, 1, 2}, {}, {"a", "b"}}});
  Play("plugged in twice", {{{"a"}, "", {"a"}, {}, {0, 0, 1}},
                            {{}, "ok a", {}, {}, {1, 0, 0}},
                            {{}, "", {}, {}, {1, 0, 0}, {}, {"a"}},  // unplugged
                            {{"a"}, "", {"a"}, {}, {1, 0, 1}},
                            {{}, "ok a", {}, {}, {2, 0, 0}}});
  Play("replugged between two scans: the link leads elsewhere",
       {{{"a>/dev/pts/1"}, "", {"a"}, {}, {0, 0, 1}},
        {{}, "ok a", {}, {}, {1, 0, 0}},
        {{"a>/dev/pts/2"}, "", {"a"}, {}, {1, 0, 1}, {}, {"a"}}});
  Play("swapped between two scans: another device on the same name and terminal",
       {{{"a@1"}, "", {"a"}, {}, {0, 0, 1}},
        {{}, "ok a", {}, {}, {1, 0, 0}},
        {{"a@2"}, "", {"a"}, {}, {1, 0, 1}, {}, {"a"}}});
  Play("swapped between two scans: the name removed and made again, all else alike",
       {{{"a"}, "", {"a"}, {}, {0, 0, 1}},
        {{}, "fail a", {}, {}, {0, 1, 0}},
        {{"a"}, "", {}, {}, {0, 1, 0}},
        {{"a"}, "", {"a"}, {}, {0, 1, 1}, {}, {"a"}, {"a", "a"}},
        {{"a"}, "", {}, {}, {0, 1, 1}},
        {{}, "ok a", {}, {}, {1, 1, 0}}});
  Play("the node a link leads to made again",
       {{{"a>/dev/ttyUSB0"}, "", {"a"}, {}, {0, 0, 1}},
        {{}, "ok a", {}, {}, {1, 0, 0}},
        {{"a>/dev/ttyUSB0"}, "", {"a"}, {}, {1, 0, 1}, {}, {"a"}, {"/dev/ttyUSB0"}}});
  Play("swapped while its update runs: taken anew once the update has ended",
       {{{"a"}, "", {"a"}, {}, {0, 0, 1}},
        {{"a"}, "", {}, {}, {0, 0, 1}, {}, {}, {"a", "a"}},
        {{}, "fail a", {}, {}, {0, 1, 0}, {}, {"a"}},
        {{"a"}, "", {"a"}, {}, {0, 1, 1}}});
  Play("a name that came and went for another port changes nothing",
       {{{"a", "b"}, "", {"a", "b"}, {}, {0, 0, 2}},
        {{}, "ok a", {}, {}, {1, 0, 1}},
        {{"a", "b"}, "", {}, {}, {1, 0, 1}, {}, {}, {"c", "c"}}});
  Play("unplugged mid-update, and back before its update has ended",
       {{{"a"}, "", {"a"}, {}, {0, 0, 1}},
        {{}, "", {}, {}, {0, 0, 1}},
        {{"a"}, "", {}, {}, {0, 0, 1}},  // the lost update still ends first
        {{}, "fail a", {}, {}, {0, 1, 0}, {}, {"a"}},  // it went meanwhile: said at the end
        {{"a"}, "", {"a"}, {}, {0, 1, 1}}});
  Play("unplugged mid-update, back after its end", {{{"a"}, "", {"a"}, {}, {0, 0, 1}},
                                                    {{}, "", {}, {}, {0, 0, 1}},
                                                    {{}, "fail a", {}, {}, {0, 1, 0}, {}, {"a"}},
                                                    {{"a"}, "", {"a"}, {}, {0, 1, 1}}});
  Play("the port goes as its update ends, before the end is taken in",
       {{{"a"}, "", {"a"}, {}, {0, 0, 1}},
        {{}, "", {}, {}, {0, 0, 1}},
        {{}, "ok a", {}, {}, {1, 0, 0}, {}, {"a"}},
        {{"a"}, "", {"a"}, {}, {1, 0, 1}}});
  Play("the filter refuses a port once per arrival", {{{"!a", "b"}, "", {"b"}, {"a"}, {0, 0, 1}},
                                                      {{"!a", "b"}, "", {}, {}, {0, 0, 1}},
                                                      {{"b"}, "", {}, {}, {0, 0, 1}, {}, {"a"}},
                                                      {{"!a", "b"}, "", {}, {"a"}, {0, 0, 1}}});
  Play("a port that cannot be opened yet waits, said once, and is taken when it can be",
       {{{"#a", "b"}, "", {"b"}, {}, {0, 0, 1}, {"a"}},
        {{"#a", "b"}, "", {}, {}, {0, 0, 1}},
        {{"a", "b"}, "", {"a"}, {}, {0, 0, 2}},
        {{"b"}, "", {}, {}, {0, 0, 2}},
        {{}, "fail a", {}, {}, {0, 1, 1}, {}, {"a"}},
        {{"#a", "b"}, "", {}, {}, {0, 1, 1}, {"a"}},  // back, and busy: said again
        {{"b"}, "", {}, {}, {0, 1, 1}, {}, {"a"}},    // gone while waiting: forgotten
        {{"a", "b"}, "", {"a"}, {}, {0, 1, 2}}});
  Play("an end for a port not being updated changes nothing", {{{"a"}, "", {"a"}, {}, {0, 0, 1}},
                                                               {{}, "ok b", {}, {}, {0, 0, 1}},
                                                               {{}, "ok a", {}, {}, {1, 0, 0}},
                                                               {{}, "ok a", {}, {}, {1, 0, 0}}});
}

// Between changes the station only tries the ports that wait to be opened again: the others
// are not probed, and the list is not read.
TEST(StationPorts, TheTimersRetryProbesTheWaitingPortsAlone) {
  StationPorts station;
  Scan scan = Parse({"a", "#w1", "#w2", "!r"});
  std::vector<std::string> probed;
  const auto probe = [&](const serial::PortInfo& port) {
    probed.push_back(port.devicePath);
    return !scan.closed.contains(port.devicePath);
  };
  EXPECT_EQ(Paths(station.Scan(scan.present, probe).start), std::vector<std::string>{"a"});

  probed.clear();
  scan.closed.erase("w2");  // let go by the program that held it
  EXPECT_EQ(Paths(station.RetryWaiting(probe)), std::vector<std::string>{"w2"});
  EXPECT_EQ(probed, (std::vector<std::string>{"w1", "w2"}));
  EXPECT_EQ(station.Tally().inProgress, 2);

  probed.clear();
  EXPECT_TRUE(station.RetryWaiting(probe).empty());
  EXPECT_EQ(probed, std::vector<std::string>{"w1"});
  EXPECT_TRUE(station.AnyWaiting());
  station.Finished("w2", true);
  EXPECT_EQ(station.Tally().updated, 1);
}

}  // namespace
}  // namespace vexor::station

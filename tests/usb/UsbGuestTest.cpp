// vexor-flash and the station window inside a QEMU guest on Linux's own FTDI driver (ftdi_sio),
// the adapter's far end a simulated device on the host: what pseudo-terminals cannot show. A
// real USB bus and sysfs tree with a hub, a real unplug, the driver's latency timer, and a
// minimal system without glibc's gconv modules (the guest has none).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "GuestMachine.h"
#include "JsonLines.h"
#include "PtyPair.h"

namespace vexor::testing {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kSample = std::string(VEXOR_GUEST_DIR) + "/images/sample.bin";
const std::string kCyrillic = std::string(VEXOR_GUEST_DIR) + "/images/cyrillic.bin";
const std::string kComplete = ": updated in ";
// The sample image's region.
constexpr int kSampleRegion = 28623;

// What can be read from `fd` without waiting (a terminal whose other side closed has nothing).
std::string BytesWaiting(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string bytes;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  return bytes;
}

class UsbGuestTest : public ::testing::Test {
 protected:
  // A simulated device on a fresh pseudo-terminal; its path in *port. It waits long enough for
  // a guest to boot and for the adapters plugged before it.
  std::unique_ptr<ChildProcess> StartSim(const std::string& image, std::string* port,
                                         std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {VEXOR_SIM_PROGRAM, "--image", image, "--polls", "1",
                                     "--timeout",       "200"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<ChildProcess>(args);
    *port = sim->FirstLine();
    EXPECT_EQ(port->rfind("/dev/", 0), 0u) << "the simulator did not start: " << *port;
    return sim;
  }

  // The simulator's verdict once it ended (its last line).
  static std::string Verdict(ChildProcess& sim) {
    sim.Wait(30s);
    return LastLine(sim.Out());
  }

  static void ExpectNoGuestErrors(GuestMachine& guest) {
    EXPECT_TRUE(guest.Errors().empty())
        << ::testing::PrintToString(guest.Errors()) << "\nconsole:\n"
        << guest.Console();
  }
};

TEST_F(UsbGuestTest, WholeUpdateOverTheDriverWithTheAdaptersFactsInTheRecord) {
  std::string port;
  auto sim = StartSim(kSample, &port);
  GuestMachine guest("update", {{"VX0001", port}});
  ASSERT_TRUE(guest.WaitForEnd());
  ExpectNoGuestErrors(guest);

  EXPECT_EQ(guest.Status("update"), 0) << guest.File("update");
  EXPECT_TRUE(Contains(guest.File("update"), kComplete)) << guest.File("update");
  EXPECT_EQ(Verdict(*sim).rfind("OK: 28623 bytes", 0), 0u) << sim->Out();

  const std::vector<json> records = JsonLines(guest.File("records"), BadJsonLine::Keep);
  ASSERT_EQ(records.size(), 1u) << guest.File("records");
  const json& r = records[0];
  EXPECT_EQ(r["result"], "ok");
  EXPECT_EQ(r["port"], "/dev/ttyUSB0");
  EXPECT_EQ(r["station"], "vexor-guest");
  EXPECT_EQ(r["bytes_served"], kSampleRegion);
  EXPECT_EQ(r["payload_complete"], true);
  // Read from the driver while the flasher held the port in low-latency mode.
  EXPECT_EQ(r["adapter_latency_ms"], 1);
  // What the kernel learnt from the adapter's descriptors, as sysfs shows it.
  EXPECT_EQ(r["usb"], (json{{"vid", "0403"},
                            {"pid", "6001"},
                            {"serial", "VX0001"},
                            {"manufacturer", "QEMU"},
                            {"product", "QEMU USB SERIAL"}}))
      << r.dump();
}

TEST_F(UsbGuestTest, AdapterUnpluggedMidUpdateIsAPortLostWithinFiveSeconds) {
  // At 19200 baud the update takes about 15 s: time enough to pull the adapter halfway.
  std::string port;
  auto sim = StartSim(kSample, &port, {"--baud", "19200"});
  GuestMachine guest("unplug", {{"VX0001", port}});
  ASSERT_TRUE(guest.WaitForLine("@@unplug", GuestMachine::kLifetime)) << guest.Console();
  guest.Unplug(0);
  ASSERT_TRUE(guest.WaitForEnd());
  ExpectNoGuestErrors(guest);

  // The guest's clock: from the moment it asked for the unplug to the flasher's end.
  const auto unplugAt = std::stol(guest.WaitForLine("@@unplug", 0ms)->substr(9));
  const auto endedAt = std::stol(guest.WaitForLine("@@ended", 0ms)->substr(8));
  std::cout << "[ measured ] unplug to the flasher's end: " << endedAt - unplugAt << " ms\n";
  EXPECT_LT(endedAt - unplugAt, 5000) << "ms from the unplug to the flasher's end";

  const std::string out = guest.File("unplug");
  EXPECT_EQ(guest.Status("unplug"), 4) << out;
  // The loss is the last word: no progress or step after it.
  EXPECT_TRUE(std::regex_search(LastLine(out), std::regex("port /dev/ttyUSB0 lost: "))) << out;
  const std::vector<json> records = JsonLines(guest.File("records"), BadJsonLine::Keep);
  ASSERT_EQ(records.size(), 1u) << guest.File("records");
  EXPECT_EQ(records[0]["result"], "port-lost");
  EXPECT_EQ(records[0]["exit_status"], 4);
  EXPECT_GT(records[0]["bytes_served"].get<int>(), 0);
  EXPECT_LT(records[0]["bytes_served"].get<int>(), kSampleRegion);
  // The device never got the whole image; it waits for more until it is stopped.
  sim->Signal(SIGTERM);
  EXPECT_NE(Verdict(*sim).rfind("OK:", 0), 0u) << sim->Out();
}

TEST_F(UsbGuestTest, StationTakesOnlyTheAskedAdaptersAsTheyArePlugged) {
  // VX0001's far end is a terminal the test holds: nothing may ever reach it.
  PtyPair leftAlone;
  std::string port2, port3;
  auto sim2 = StartSim(kSample, &port2);
  auto sim3 = StartSim(kSample, &port3);
  GuestMachine guest(
      "watch",
      {{"VX0001", leftAlone.slavePath, false}, {"VX0002", port2, false}, {"VX0003", port3, false}});
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(guest.WaitForLine("@@plug VX000" + std::to_string(i + 1), GuestMachine::kLifetime))
        << guest.Console();
    guest.Plug(i);
  }
  ASSERT_TRUE(guest.WaitForEnd());
  ExpectNoGuestErrors(guest);

  const std::string out = guest.File("watch");
  // Every update went well: the stop's summary and status 0.
  EXPECT_EQ(guest.Status("watch"), 0) << out;
  EXPECT_TRUE(Contains(out, "station ended: 2 of 2 updated")) << out;
  EXPECT_TRUE(Contains(out, "[/dev/ttyUSB0] left alone")) << out;
  EXPECT_EQ(Verdict(*sim2).rfind("OK: 28623 bytes", 0), 0u) << sim2->Out();
  EXPECT_EQ(Verdict(*sim3).rfind("OK: 28623 bytes", 0), 0u) << sim3->Out();
  EXPECT_EQ(BytesWaiting(leftAlone.master.get()), "")
      << "bytes reached the adapter the station was to leave alone";

  const std::vector<json> records = JsonLines(guest.File("records"), BadJsonLine::Keep);
  ASSERT_EQ(records.size(), 2u) << guest.File("records");
  EXPECT_EQ(records[0]["usb"]["serial"], "VX0002");
  EXPECT_EQ(records[1]["usb"]["serial"], "VX0003");
  for (const json& r : records) {
    EXPECT_EQ(r["result"], "ok") << r.dump();
    EXPECT_EQ(r["usb"]["vid"], "0403");
    EXPECT_EQ(r["usb"]["pid"], "6001");
  }
}

// The words after a marker line's marker: "@@places 1-1.1 1-1.2" gives {"1-1.1", "1-1.2"}.
std::vector<std::string> MarkerWords(GuestMachine& guest, const std::string& marker) {
  const std::optional<std::string> line = guest.WaitForLine(marker + " ", 1s);
  if (!line) return {};
  std::istringstream words(line->substr(marker.size()));
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

TEST_F(UsbGuestTest, StationSlotsBoundToAHubsPortsKeepThemWhenTheAdaptersComeInTheOtherOrder) {
  std::string port1, port2;
  auto sim1 = StartSim(kSample, &port1);
  auto sim2 = StartSim(kSample, &port2);
  GuestMachine guest("hub",
                     {{"VX0001", port1, false, /*hubPort=*/1}, {"VX0002", port2, false, 2}},
                     {.initrd = "guest-station.cpio.gz", .memoryMiB = 768, .hub = true});
  // The binding: VX0001 into the first position, then VX0002 into the second.
  for (const auto& [marker, adapter] :
       std::vector<std::pair<std::string, std::size_t>>{{"@@bind VX0001", 0}, {"@@bind VX0002", 1}}) {
    ASSERT_TRUE(guest.WaitForLine(marker, GuestMachine::kLifetime)) << guest.Console();
    guest.Plug(adapter);
  }
  ASSERT_TRUE(guest.WaitForLine("@@unplug both", GuestMachine::kLifetime)) << guest.Console();
  guest.Unplug(0);
  guest.Unplug(1);
  // The other order: VX0002 first.
  for (const auto& [marker, adapter] :
       std::vector<std::pair<std::string, std::size_t>>{{"@@plug VX0002", 1}, {"@@plug VX0001", 0}}) {
    ASSERT_TRUE(guest.WaitForLine(marker, GuestMachine::kLifetime)) << guest.Console();
    guest.Plug(adapter);
  }
  ASSERT_TRUE(guest.WaitForEnd());
  ExpectNoGuestErrors(guest);

  const std::vector<std::string> places = MarkerWords(guest, "@@places");
  ASSERT_EQ(places.size(), 2u) << guest.Console();
  EXPECT_NE(places[0], places[1]);
  // Each adapter came back on the other's port name: the names cannot have told the slots.
  const std::vector<std::string> bound = MarkerWords(guest, "@@bound");
  const std::vector<std::string> replugged = MarkerWords(guest, "@@replugged");
  ASSERT_EQ(bound.size(), 2u) << guest.Console();
  ASSERT_EQ(replugged.size(), 2u) << guest.Console();
  EXPECT_EQ(replugged[0], bound[1]);
  EXPECT_EQ(replugged[1], bound[0]);

  EXPECT_EQ(guest.Status("station"), 0) << guest.File("station");
  const std::vector<json> records = JsonLines(guest.File("records"), BadJsonLine::Keep);
  ASSERT_EQ(records.size(), 2u) << guest.File("records") << guest.File("station");
  const std::map<std::string, std::pair<std::string, std::string>> slotOf = {
      {"VX0001", {"A1", places[0]}}, {"VX0002", {"A2", places[1]}}};
  for (const json& r : records) {
    const std::string serial = r["usb"]["serial"];
    ASSERT_TRUE(slotOf.contains(serial)) << r.dump();
    EXPECT_EQ(r["slot"], slotOf.at(serial).first) << r.dump();
    EXPECT_EQ(r["usb_path"], slotOf.at(serial).second) << r.dump();
    EXPECT_EQ(r["result"], "ok") << r.dump();
    EXPECT_EQ(r["operator"], "Ann");
    EXPECT_EQ(r["work_order"], "WO-HUB");
  }
  EXPECT_NE(records[0]["usb"]["serial"], records[1]["usb"]["serial"]);
  EXPECT_EQ(Verdict(*sim1).rfind("OK: 28623 bytes", 0), 0u) << sim1->Out();
  EXPECT_EQ(Verdict(*sim2).rfind("OK: 28623 bytes", 0), 0u) << sim2->Out();
}

TEST_F(UsbGuestTest, LowLatencyWhileThePortIsOpenAndThePreviousSettingAfter) {
  std::string port;
  auto sim = StartSim(kSample, &port, {"--baud", "19200"});
  GuestMachine guest("latency", {{"VX0001", port}});
  ASSERT_TRUE(guest.WaitForEnd());
  ExpectNoGuestErrors(guest);

  EXPECT_EQ(guest.Status("latency"), 0) << guest.File("latency");
  EXPECT_EQ(Verdict(*sim).rfind("OK: 28623 bytes", 0), 0u) << sim->Out();
  // The guest set the timer to 7 ms before the flasher opened the port.
  EXPECT_EQ(guest.WaitForLine("@@latency before", 0ms), "@@latency before 7");
  EXPECT_EQ(guest.WaitForLine("@@latency during", 0ms), "@@latency during 1");
  EXPECT_EQ(guest.WaitForLine("@@latency after", 0ms), "@@latency after 7");
}

TEST_F(UsbGuestTest, WindowsTextIsShownOnASystemWithoutGconvModules) {
  // "Ответ устройства: ключ №5 принят" in Windows-1251, as the device sends it.
  const std::string deviceLine =
      "\xce\xf2\xe2\xe5\xf2\x20\xf3\xf1\xf2\xf0\xee\xe9\xf1\xf2\xe2\xe0\x3a\x20\xea\xeb\xfe"
      "\xf7\x20\xb9\x35\x20\xef\xf0\xe8\xed\xff\xf2";
  const std::string description = "ВЕКТОР-7(1-65535) прошивка считывателя 02.06.16";
  std::string port1, port2, port3;
  auto cyrillic = StartSim(kCyrillic, &port1);
  auto talking = StartSim(kSample, &port2, {"--error-line", deviceLine, "--error-at", "2"});
  auto failing = StartSim(kSample, &port3, {"--error", "11", "--error-at", "2"});
  GuestMachine guest("nogconv", {{"VX0001", port1}, {"VX0002", port2}, {"VX0003", port3}});
  ASSERT_TRUE(guest.WaitForEnd());
  ExpectNoGuestErrors(guest);

  const std::string info = guest.File("info");
  EXPECT_EQ(guest.Status("info"), 0) << info;
  EXPECT_TRUE(Contains(info, "description:  " + description)) << info;
  EXPECT_TRUE(Contains(info, "device name:  ВЕКТОР-7(1-65535)")) << info;

  const std::string update = guest.File("cyrillic");
  EXPECT_EQ(guest.Status("cyrillic"), 0) << update;
  EXPECT_TRUE(Contains(update, description)) << update;
  EXPECT_TRUE(Contains(update, kComplete)) << update;
  EXPECT_EQ(Verdict(*cyrillic).rfind("OK: ", 0), 0u) << cyrillic->Out();
  const std::vector<json> records = JsonLines(guest.File("records"), BadJsonLine::Keep);
  ASSERT_EQ(records.size(), 1u) << guest.File("records");
  EXPECT_EQ(records[0]["description"], description);

  // A line the device sends is shown decoded; the device then goes silent.
  const std::string line = guest.File("line");
  EXPECT_EQ(guest.Status("line"), 4) << line;
  EXPECT_TRUE(Contains(line, "Ответ устройства: ключ №5 принят")) << line;

  const std::string error = guest.File("error");
  EXPECT_EQ(guest.Status("error"), 2) << error;
  EXPECT_TRUE(Contains(error, "device error 11 (data integrity violated)")) << error;
  EXPECT_TRUE(Contains(error, "the device says: Ошибка \"Нарушена целостность данных\"")) << error;
}

}  // namespace
}  // namespace vexor::testing

// vexor-station.exe, the station window as built for Windows, run under Wine on a display of the
// tests' own against four simulated devices on pseudo-terminals offered as COM7 to COM10, and
// driven from outside as the operator would (vexor-station-driver.exe): the operator's name
// typed at start, the tiles and the header read as they change, the window closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FlashHarness.h"
#include "JsonLines.h"
#include "TestFiles.h"
#include "WineDesktop.h"
#include "WinePrefix.h"

namespace vexor::windows_test {
namespace {

using vexor::testing::ChildOptions;
using vexor::testing::ChildProcess;
using vexor::testing::Contains;
using vexor::testing::LastLine;

const std::string kStationExe = VEXOR_WINDOWS_BUILD "/vexor-station.exe";
const std::string kDriverExe = VEXOR_WINDOWS_BUILD "/vexor-station-driver.exe";
// Four updates at once under Wine take some seconds; the limit is for a machine under load.
const std::string kWait = "90000";
const std::vector<std::string> kPorts = {"COM7", "COM8", "COM9", "COM10"};
const std::string kOperator = "Ann Lee";

class WineStationTest : public vexor::testing::FlashFixture {
 protected:
  static void SetUpTestSuite() {
    desktop_ = new WineDesktop();
    ASSERT_NO_FATAL_FAILURE(desktop_->Start(kDriverExe));
  }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }

  void SetUp() override {
    FlashFixture::SetUp();
    std::filesystem::create_directories(VEXOR_WINE_PORTS);
    Ports offered;
    for (const std::string& com : kPorts) offered.emplace_back(com, Link(com));
    ASSERT_NO_FATAL_FAILURE(OfferPorts(offered));
    // After the ports: offering them may restart the Wine server, which ends its programs.
    driver_.emplace(kDriverExe);
  }

  void TearDown() override {
    driver_.reset();
    for (const std::string& com : kPorts) std::filesystem::remove(Link(com));
  }

  static std::string Link(const std::string& com) {
    return std::string(VEXOR_WINE_PORTS) + "/" + com;
  }

  // A simulated device that waits long enough for the station to come up, offered as `com`.
  // Once updated it stays in test mode for 5 s, as a unit stays in the fixture until it is taken
  // out, so that its tile's "done" is there to be read on a loaded machine too (the simulator's
  // own second was once over before the driver looked).
  std::unique_ptr<ChildProcess> PlugIn(const std::string& com, std::vector<std::string> extra) {
    if (std::find(extra.begin(), extra.end(), "--timeout") == extra.end()) {
      extra.insert(extra.end(), {"--timeout", "120"});
    }
    if (std::find(extra.begin(), extra.end(), "--linger") == extra.end()) {
      extra.insert(extra.end(), {"--linger", "5"});
    }
    extra.insert(extra.end(), {"--link", Link(com)});
    std::string terminal;
    return StartSim(extra, &terminal);
  }

  // The station file: four slots, no bindings (tiles take the ports in the order they come),
  // the four COM ports, the fixture's image beside it, records into records.jsonl.
  std::string StationFile(const std::string& extra = "") {
    std::string text =
        "title = \"Wine line\"\n"
        "image = \"image.bin\"\n"
        "work_order = \"WO-7\"\n"
        "records = \"records.jsonl\"\n" +
        extra +
        "[match]\n"
        "ports = [\"COM7\", \"COM8\", \"COM9\", \"COM10\"]\n";
    for (const char* label : {"A1", "A2", "B1", "B2"}) {
      text += "[[slot]]\nlabel = \"" + std::string(label) + "\"\n";
    }
    const std::string path = dir_.Path("line.station");
    vexor::testing::WriteFile(path, vexor::testing::Bytes(text.begin(), text.end()));
    return path;
  }

  // The station on that file, up, the operator's name given.
  std::unique_ptr<ChildProcess> StartStation(const std::string& stationFile) {
    ChildOptions options;
    options.environment = WineEnvironment();
    auto station = std::make_unique<ChildProcess>(
        std::vector<std::string>{kWineRun, kStationExe, WindowsPath(stationFile)}, options);
    EXPECT_EQ(Drive("wait-window " + kWait), "");
    EXPECT_EQ(Drive("operator " + kWait + " " + kOperator), "");
    return station;
  }

  std::string Drive(const std::string& command) { return (*driver_)(command); }

  // The tile showing `com` once it says `state`: its lines and role, split at '|'.
  std::vector<std::string> TileOnceIn(const std::string& com, const std::string& state) {
    const std::string tile = Drive("wait-tile " + kWait + " " + com + " " + state);
    EXPECT_FALSE(tile.rfind("error", 0) == 0) << tile << "\nall tiles: " << Drive("tiles")
                                              << "\nheader: " << Drive("header");
    return Fields(tile);
  }

  static std::vector<std::string> Fields(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('|', start)) != std::string::npos; start = end + 1) {
      fields.push_back(text.substr(start, end - start));
    }
    fields.push_back(text.substr(start));
    return fields;
  }

  std::vector<nlohmann::json> Records() {
    return vexor::testing::JsonLines(
        vexor::testing::Text(vexor::testing::ReadFile(dir_.Path("records.jsonl"))));
  }

  // Closes the station at rest: no question, and the program ends well.
  void CloseAtRest(ChildProcess& station) {
    EXPECT_EQ(Drive("close"), "");
    EXPECT_EQ(Drive("wait-gone " + kWait), "");
    EXPECT_EQ(station.Wait(), 0) << station.Out() << station.Err();
  }

  static WineDesktop* desktop_;
  std::optional<WindowDriver> driver_;
};

WineDesktop* WineStationTest::desktop_ = nullptr;

// A tile's fields: label, port, state, percentage, elapsed time, result, units, role.
enum Field { kLabel, kPort, kState, kPercent, kElapsed, kResult, kUnits, kRole, kFields };

TEST_F(WineStationTest, FourDevicesAreUpdatedAtOnceEachVerifiedAndRecorded) {
  std::vector<std::unique_ptr<ChildProcess>> devices;
  for (const std::string& com : kPorts) devices.push_back(PlugIn(com, {}));
  auto station = StartStation(StationFile());
  std::set<std::string> labels;
  for (const std::string& com : kPorts) {
    SCOPED_TRACE(com);
    const std::vector<std::string> tile = TileOnceIn(com, "done");
    ASSERT_EQ(tile.size(), static_cast<std::size_t>(kFields));
    labels.insert(tile[kLabel]);
    EXPECT_EQ(tile[kRole], "passed");
    EXPECT_TRUE(Contains(tile[kResult], "updated in ")) << tile[kResult];
    EXPECT_EQ(tile[kUnits], "1 unit");
    EXPECT_EQ(tile[kPercent], "");  // the bar goes with the update
  }
  EXPECT_EQ(labels, (std::set<std::string>{"A1", "A2", "B1", "B2"}));
  for (auto& device : devices) {
    EXPECT_EQ(device->Wait(), 0);
    EXPECT_EQ(LastLine(device->Out()).rfind("OK: 20000 bytes", 0), 0u) << device->Out();
  }
  EXPECT_EQ(Drive("wait-header " + kWait + " passed 4 · failed 0 · total 4"), "");
  const std::string header = Drive("header");
  EXPECT_TRUE(Contains(header, "|operator " + kOperator + "|")) << header;
  EXPECT_TRUE(Contains(header, "|work order WO-7|")) << header;
  EXPECT_TRUE(Contains(header, "|first-pass yield 100%|")) << header;
  CloseAtRest(*station);

  // Every attempt's record names the operator, the order and the slot; a pseudo-terminal has no
  // place in a USB tree, so none is recorded.
  const std::vector<nlohmann::json> records = Records();
  ASSERT_EQ(records.size(), 4u);
  std::set<std::string> recordedSlots;
  for (const nlohmann::json& record : records) {
    EXPECT_EQ(record["operator"], kOperator) << record;
    EXPECT_EQ(record["work_order"], "WO-7") << record;
    EXPECT_TRUE(record["usb_path"].is_null()) << record;
    recordedSlots.insert(record["slot"].get<std::string>());
  }
  EXPECT_EQ(recordedSlots, labels);
}

TEST_F(WineStationTest, ADeviceErrorFailsItsSlotAloneInRedWithTheReason) {
  std::map<std::string, std::unique_ptr<ChildProcess>> devices;
  for (const std::string& com : kPorts) {
    devices[com] = PlugIn(com, com == "COM8" ? std::vector<std::string>{"--error", "1",
                                                                         "--error-at", "3"}
                                             : std::vector<std::string>{});
  }
  auto station = StartStation(StationFile());
  const std::vector<std::string> failed = TileOnceIn("COM8", "failed");
  ASSERT_EQ(failed.size(), static_cast<std::size_t>(kFields));
  EXPECT_EQ(failed[kRole], "failed");
  EXPECT_TRUE(Contains(failed[kResult], "device error 1 (")) << failed[kResult];
  EXPECT_EQ(failed[kUnits], "0 units");
  for (const std::string com : {"COM7", "COM9", "COM10"}) {
    SCOPED_TRACE(com);
    const std::vector<std::string> tile = TileOnceIn(com, "done");
    ASSERT_EQ(tile.size(), static_cast<std::size_t>(kFields));
    EXPECT_EQ(tile[kRole], "passed");
    EXPECT_EQ(devices[com]->Wait(), 0);
    EXPECT_EQ(LastLine(devices[com]->Out()).rfind("OK: 20000 bytes", 0), 0u);
  }
  // The failed slot still says so once the others are done.
  EXPECT_EQ(Fields(Drive("tile COM8"))[kState], "failed");
  EXPECT_EQ(Drive("wait-header " + kWait + " passed 3 · failed 1 · total 4"), "");
  devices["COM8"]->Wait();
  CloseAtRest(*station);
}

TEST_F(WineStationTest, ADeviceUnpluggedMidUpdateShowsPortLost) {
  std::map<std::string, std::unique_ptr<ChildProcess>> devices;
  for (const std::string& com : kPorts) {
    devices[com] = PlugIn(com, com == "COM9" ? std::vector<std::string>{"--hangup-at", "5"}
                                             : std::vector<std::string>{});
  }
  auto station = StartStation(StationFile());
  const std::vector<std::string> lost = TileOnceIn("COM9", "failed");
  ASSERT_EQ(lost.size(), static_cast<std::size_t>(kFields));
  EXPECT_EQ(lost[kRole], "failed");
  // The flasher's words: the port named as people know it, and the system's reason.
  EXPECT_EQ(lost[kResult].rfind("port COM9 lost: ", 0), 0u) << lost[kResult];
  for (const std::string com : {"COM7", "COM8", "COM10"}) {
    SCOPED_TRACE(com);
    EXPECT_EQ(TileOnceIn(com, "done").at(kRole), "passed");
    EXPECT_EQ(devices[com]->Wait(), 0);
  }
  devices["COM9"]->Wait();
  EXPECT_EQ(Drive("wait-header " + kWait + " passed 3 · failed 1 · total 4"), "");
  CloseAtRest(*station);
}

TEST_F(WineStationTest, AQuantityOfThreeLeavesTheFourthDeviceAlone) {
  std::map<std::string, std::unique_ptr<ChildProcess>> devices;
  for (const std::string com : {"COM7", "COM8", "COM9"}) devices[com] = PlugIn(com, {});
  auto station = StartStation(StationFile("quantity = 3\n"));
  for (const std::string com : {"COM7", "COM8", "COM9"}) {
    SCOPED_TRACE(com);
    EXPECT_EQ(TileOnceIn(com, "done").at(kRole), "passed");
    EXPECT_EQ(devices[com]->Wait(), 0);
  }
  EXPECT_EQ(Drive("wait-header " + kWait + " quantity reached"), "");
  // The fourth device is plugged in now: nobody polls it, and it gives up waiting (status 3).
  auto fourth = PlugIn("COM10", {"--timeout", "8"});
  EXPECT_EQ(fourth->Wait(), 3) << fourth->Out() << fourth->Err();
  EXPECT_TRUE(Drive("tile COM10").rfind("error", 0) == 0) << "no tile took COM10";
  EXPECT_TRUE(Contains(Drive("header"), "|passed 3 · failed 0 · total 3|"));
  CloseAtRest(*station);
  EXPECT_EQ(Records().size(), 3u);
}

// Closing while devices are being updated asks once; yes stops them, each with its record.
TEST_F(WineStationTest, ClosingWhileDevicesWorkAsksOnceThenStopsThemWithTheirRecords) {
  std::map<std::string, std::unique_ptr<ChildProcess>> devices;
  // Paced like a slow line, so that they are still at work when the window is closed.
  for (const std::string com : {"COM7", "COM8"}) {
    devices[com] = PlugIn(com, {"--baud", "9600"});
  }
  auto station = StartStation(StationFile());
  for (const std::string com : {"COM7", "COM8"}) TileOnceIn(com, "programming");
  EXPECT_EQ(Drive("close"), "");
  const std::string question = Drive("wait-box " + kWait + " vexor-station");
  EXPECT_TRUE(Contains(question, "Stop them and close?")) << question;
  EXPECT_EQ(Drive("box YES"), "");
  EXPECT_EQ(Drive("wait-gone " + kWait), "");
  EXPECT_EQ(station->Wait(), 0) << station->Out() << station->Err();
  const std::vector<nlohmann::json> records = Records();
  ASSERT_EQ(records.size(), 2u);
  for (const nlohmann::json& record : records) {
    EXPECT_EQ(record["result"], "interrupted") << record;
    EXPECT_EQ(record["operator"], kOperator) << record;
  }
  for (auto& [com, device] : devices) EXPECT_NE(device->Wait(), 0) << com;
}

// The binding step under Wine: its pseudo-terminals are on no USB device, so a device plugged in
// binds no slot; it is not updated either, and saving writes every slot unbound, the engineer's
// comments kept.
TEST_F(WineStationTest, BindingUpdatesNothingAndSavesTheSlotsIntoTheFile) {
  const std::string file = StationFile("# Line 3's fixture, as wired on the bench\n");
  ChildOptions options;
  options.environment = WineEnvironment();
  auto station = std::make_unique<ChildProcess>(
      std::vector<std::string>{kWineRun, kStationExe, "--bind", WindowsPath(file)}, options);
  ASSERT_EQ(Drive("wait-window " + kWait), "");
  const std::string tiles = Drive("tiles");
  EXPECT_TRUE(Contains(tiles, "A1||waiting|||plug a device into this position to bind it|0 units"))
      << tiles;
  // Nobody polls a device plugged in while binding: it gives up waiting (status 3).
  auto device = PlugIn("COM7", {"--timeout", "8"});
  EXPECT_EQ(device->Wait(), 3) << device->Out() << device->Err();
  EXPECT_EQ(Drive("save-bindings"), "");
  EXPECT_EQ(Drive("wait-box " + kWait + " vexor-station"), "The bindings are saved.");
  EXPECT_EQ(Drive("box OK"), "");
  EXPECT_EQ(Drive("wait-gone " + kWait), "");
  EXPECT_EQ(station->Wait(), 0) << station->Out() << station->Err();
  const std::string saved = vexor::testing::Text(vexor::testing::ReadFile(file));
  EXPECT_TRUE(Contains(saved, "# Line 3's fixture, as wired on the bench\n")) << saved;
  EXPECT_TRUE(Contains(saved, "label = \"B2\"")) << saved;
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace vexor::windows_test

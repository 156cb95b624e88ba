// The station window's behaviour over a fake view and fake updates: the tiles and the header
// each event gives (a device appears, its first request, the image served, an error, the port
// lost, the unit taken out, the planned quantity), binding, and a clean close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "Sha256.h"
#include "SignedImages.h"
#include "StationController.h"
#include "StationFile.h"
#include "TestFiles.h"

namespace vexor {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

class FakeStationView : public StationView {
 public:
  void ShowHeader(const StationHeader& header) override { header_ = header; }
  void ShowTile(std::size_t index, const StationTile& tile) override {
    if (tiles_.size() <= index) tiles_.resize(index + 1);
    tiles_[index] = tile;
  }
  void PostTask(Task task) override { tasks_.push_back(std::move(task)); }
  void StartTicker(std::chrono::milliseconds) override { ticking_ = true; }
  void StopTicker() override { ticking_ = false; }
  void Closed() override { ++closed_; }

  void RunTasks() {
    while (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }

  std::vector<StationTile> tiles_;
  StationHeader header_;
  std::deque<Task> tasks_;
  bool ticking_ = false;
  int closed_ = 0;
};

// An update the test plays: its callbacks are the device's doings.
struct FakeUpdate : SlotUpdate {
  explicit FakeUpdate(bool& stopped) : stopped_(stopped) {}
  void Stop() override { stopped_ = true; }
  bool& stopped_;
};

struct Started {
  SlotJob job;
  SlotCallbacks callbacks;
  bool stopped = false;
};

const char* const kImageDescription = "VXRFID(1-65535) /bild 7";

class StationControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::WriteFile(dir_.Path("fw.vxi"),
                       testing::ImageBytes({}, testing::Pattern(3000), kImageDescription));
  }

  // A station file with `slots` ("A1=1-1" bound, "A2" not) and more settings.
  std::string StationFile(const std::vector<std::string>& slots, const std::string& more = "") {
    std::ostringstream text;
    text << "title = \"Line 3\"\nimage = \"fw.vxi\"\nwork_order = \"WO-1187\"\n" << more;
    for (const std::string& slot : slots) {
      const auto eq = slot.find('=');
      text << "[[slot]]\nlabel = \"" << slot.substr(0, eq) << "\"\n";
      if (eq != std::string::npos) text << "usb_path = \"" << slot.substr(eq + 1) << "\"\n";
    }
    const std::string path = dir_.Path("line3.station");
    std::ofstream(path, std::ios::binary) << text.str();
    return path;
  }

  void Open(const std::vector<std::string>& slots, const std::string& more = "") {
    ASSERT_EQ(controller_.Open(StationFile(slots, more), dir_.Path("none")), "");
    controller_.UseStarter([this](const SlotJob& job, SlotCallbacks callbacks) {
      started_.push_back({job, std::move(callbacks)});
      return std::make_unique<FakeUpdate>(started_.back().stopped);
    });
    controller_.SetOperator("Ann");
  }

  Started& Job(const std::string& port) {
    for (Started& started : started_) {
      if (started.job.port == port) return started;
    }
    throw std::runtime_error("no update on " + port);
  }
  void Progress(const std::string& port, int percent) {
    Job(port).callbacks.progress(percent);
    view_.RunTasks();
  }
  void End(const std::string& port, bool passed, const std::string& result) {
    Job(port).callbacks.finished({passed, result});
    view_.RunTasks();
  }

  // "A1 ttyUSB0 programming 45% blue 0:12 | updated in 3 s | 1 unit"
  std::string TileText(std::size_t i) const {
    const StationTile& tile = view_.tiles_.at(i);
    static const char* const kRoles[] = {"grey", "blue", "green", "red"};
    std::string text = tile.label + " " + (tile.port.empty() ? "-" : tile.port) + " " +
                       tile.state + " " + (tile.showBar ? tile.percentText + " " : "") +
                       kRoles[static_cast<int>(tile.role)];
    if (!tile.result.empty()) text += " | " + tile.result;
    return text + " | " + tile.units;
  }

  TempDir dir_;
  FakeStationView view_;
  station::Clock::time_point now_{};
  // Before the controller, which stops the updates still running as it goes: their flags live
  // here.
  std::deque<Started> started_;
  StationController controller_{view_, [this] { return now_; }};
};

TEST_F(StationControllerTest, OpenShowsEverySlotWaitingAndTheHeader) {
  Open({"A1=1-1", "A2=1-2"}, "quantity = 500\n");
  ASSERT_EQ(view_.tiles_.size(), 2u);
  EXPECT_EQ(TileText(0), "A1 - waiting grey | 0 units");
  EXPECT_EQ(TileText(1), "A2 - waiting grey | 0 units");
  const StationHeader& header = view_.header_;
  EXPECT_EQ(header.title, "Line 3");
  EXPECT_EQ(header.image.rfind(std::string(kImageDescription) + "  SHA-256 ", 0), 0u)
      << header.image;
  EXPECT_EQ(header.image.size(), std::string(kImageDescription).size() + 10 + 12);
  EXPECT_EQ(header.workOrder, "work order WO-1187");
  EXPECT_EQ(header.operatorName, "operator Ann");
  EXPECT_EQ(header.counts, "passed 0 · failed 0 · total 0");
  EXPECT_EQ(header.yield, "first-pass yield -");
  EXPECT_EQ(header.rate, "- units/h");
  EXPECT_EQ(header.left, "500 left");
}

// Event by event, what the tiles say: each slot's state as words and as a colour role, the bar
// while programming, the last result, the units.
TEST_F(StationControllerTest, EachEventGivesItsTiles) {
  Open({"A1=1-1", "A2=1-2", "A3=1-3"});
  const std::string lost = "port /dev/ttyUSB2 lost: device hung up after block 3 (30%)";
  const std::string err1 = "device error 1 (the image does not fit the device)";
  const struct {
    std::function<void()> event;
    std::vector<std::string> tiles;
  } steps[] = {
      {[&] { controller_.DeviceAppeared({"/dev/ttyUSB0", "1-1", "FT1"}); },
       {"A1 /dev/ttyUSB0 searching blue | 0 units", "A2 - waiting grey | 0 units",
        "A3 - waiting grey | 0 units"}},
      {[&] { controller_.DeviceAppeared({"/dev/ttyUSB1", "1-2", "FT2"}); },
       {"A1 /dev/ttyUSB0 searching blue | 0 units", "A2 /dev/ttyUSB1 searching blue | 0 units",
        "A3 - waiting grey | 0 units"}},
      {[&] { Progress("/dev/ttyUSB0", 0); },  // the first request
       {"A1 /dev/ttyUSB0 programming 0% blue | 0 units",
        "A2 /dev/ttyUSB1 searching blue | 0 units", "A3 - waiting grey | 0 units"}},
      {[&] { Progress("/dev/ttyUSB0", 45); },  // frames served
       {"A1 /dev/ttyUSB0 programming 45% blue | 0 units",
        "A2 /dev/ttyUSB1 searching blue | 0 units", "A3 - waiting grey | 0 units"}},
      {[&] { End("/dev/ttyUSB1", false, err1); },  // the device's error: that slot only
       {"A1 /dev/ttyUSB0 programming 45% blue | 0 units",
        "A2 /dev/ttyUSB1 failed red | " + err1 + " | 0 units", "A3 - waiting grey | 0 units"}},
      {[&] { End("/dev/ttyUSB0", true, "updated in 3.2 s"); },
       {"A1 /dev/ttyUSB0 done green | updated in 3.2 s | 1 unit",
        "A2 /dev/ttyUSB1 failed red | " + err1 + " | 0 units", "A3 - waiting grey | 0 units"}},
      {[&] { controller_.DeviceAppeared({"/dev/ttyUSB2", "1-3", ""}); },
       {"A1 /dev/ttyUSB0 done green | updated in 3.2 s | 1 unit",
        "A2 /dev/ttyUSB1 failed red | " + err1 + " | 0 units",
        "A3 /dev/ttyUSB2 searching blue | 0 units"}},
      {[&] { End("/dev/ttyUSB2", false, lost); },  // unplugged mid-update
       {"A1 /dev/ttyUSB0 done green | updated in 3.2 s | 1 unit",
        "A2 /dev/ttyUSB1 failed red | " + err1 + " | 0 units",
        "A3 /dev/ttyUSB2 failed red | " + lost + " | 0 units"}},
      {[&] { controller_.DeviceRemoved("/dev/ttyUSB0"); },  // the unit taken out
       {"A1 /dev/ttyUSB0 waiting grey | updated in 3.2 s | 1 unit",
        "A2 /dev/ttyUSB1 failed red | " + err1 + " | 0 units",
        "A3 /dev/ttyUSB2 failed red | " + lost + " | 0 units"}},
  };
  for (std::size_t step = 0; step < std::size(steps); ++step) {
    steps[step].event();
    for (std::size_t i = 0; i < steps[step].tiles.size(); ++i) {
      EXPECT_EQ(TileText(i), steps[step].tiles[i]) << "step " << step;
    }
  }
  EXPECT_EQ(view_.header_.counts, "passed 1 · failed 2 · total 3");
  EXPECT_EQ(view_.header_.yield, "first-pass yield 33%");
}

// Retrying a failed unit: out, in again, and it starts anew in its slot.
TEST_F(StationControllerTest, ReplugRetriesAFailedSlot) {
  Open({"A1=1-1"});
  controller_.DeviceAppeared({"/dev/ttyUSB0", "1-1", "FT1"});
  End("/dev/ttyUSB0", false, "timeout");
  controller_.DeviceAppeared({"/dev/ttyUSB0", "1-1", "FT1"});
  EXPECT_EQ(started_.size(), 1u);  // still in: no retry
  controller_.DeviceRemoved("/dev/ttyUSB0");
  controller_.DeviceAppeared({"/dev/ttyUSB0", "1-1", "FT1"});
  ASSERT_EQ(started_.size(), 2u);
  EXPECT_EQ(TileText(0), "A1 /dev/ttyUSB0 searching blue | timeout | 0 units");
  EXPECT_EQ(started_.back().job.label, "A1");
  EXPECT_EQ(started_.back().job.usbPath, "1-1");
}

// Quantity 3 over four slots: the fourth unit is not started, and once three have passed the
// header says the quantity is reached.
TEST_F(StationControllerTest, ThePlannedQuantityStopsTheFourth) {
  Open({"A1", "A2", "A3", "A4"}, "quantity = 3\n");
  for (const char* port : {"/dev/pts/1", "/dev/pts/2", "/dev/pts/3", "/dev/pts/4"}) {
    controller_.DeviceAppeared({port, "", ""});
  }
  ASSERT_EQ(started_.size(), 3u);
  EXPECT_EQ(TileText(3), "A4 - waiting grey | 0 units");
  EXPECT_EQ(view_.header_.left, "3 left");
  for (const char* port : {"/dev/pts/1", "/dev/pts/2", "/dev/pts/3"}) End(port, true, "updated");
  EXPECT_EQ(view_.header_.left, "quantity reached");
  EXPECT_TRUE(view_.header_.quantityReached);
  controller_.DeviceAppeared({"/dev/pts/4", "", ""});
  EXPECT_EQ(started_.size(), 3u);
}

TEST_F(StationControllerTest, ElapsedTimeRunsWhileWorkingAndStopsAtTheEnd) {
  Open({"A1"});
  controller_.DeviceAppeared({"/dev/pts/1", "", ""});
  now_ += 65s;
  controller_.Tick();
  EXPECT_EQ(view_.tiles_[0].elapsed, "1:05");
  End("/dev/pts/1", true, "updated");
  now_ += 30s;
  controller_.Tick();
  EXPECT_EQ(view_.tiles_[0].elapsed, "1:05");
  EXPECT_EQ(view_.header_.rate, "37.9 units/h");  // one in the 95 s since the first start
}

// Closing while slots work: every update is asked to stop, and the window may go only once each
// has ended (its record written by then).
TEST_F(StationControllerTest, CloseStopsEveryUpdateAndEndsWhenAllHaveEnded) {
  Open({"A1", "A2"});
  controller_.DeviceAppeared({"/dev/pts/1", "", ""});
  controller_.DeviceAppeared({"/dev/pts/2", "", ""});
  EXPECT_TRUE(controller_.Working());
  controller_.Close();
  EXPECT_TRUE(Job("/dev/pts/1").stopped);
  EXPECT_TRUE(Job("/dev/pts/2").stopped);
  EXPECT_EQ(view_.closed_, 0);
  End("/dev/pts/1", false, "interrupted");
  EXPECT_EQ(view_.closed_, 0);
  End("/dev/pts/2", false, "interrupted");
  EXPECT_EQ(view_.closed_, 1);
  EXPECT_FALSE(controller_.Working());
  controller_.DeviceAppeared({"/dev/pts/3", "", ""});  // closing: nothing new
  EXPECT_EQ(started_.size(), 2u);
}

TEST_F(StationControllerTest, CloseWithNothingRunningEndsAtOnce) {
  Open({"A1"});
  EXPECT_FALSE(controller_.Working());
  controller_.Close();
  EXPECT_EQ(view_.closed_, 1);
}

// The binding step: each device plugged in binds the next unbound slot, nothing is updated, and
// the places are saved into the station file.
TEST_F(StationControllerTest, BindingSavesThePlacesIntoTheStationFile) {
  Open({"A1", "A2"});
  controller_.StartBinding();
  EXPECT_EQ(view_.tiles_[0].result, "plug a device into this position to bind it");
  controller_.DeviceAppeared({"/dev/ttyUSB3", "1-4.1", ""});
  EXPECT_EQ(view_.tiles_[0].result, "bound to USB 1-4.1");
  controller_.DeviceAppeared({"/dev/ttyUSB1", "1-4.2", ""});
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(controller_.EndBinding(), "");
  const station::StationFile file = station::ReadStationFile(dir_.Path("line3.station"));
  EXPECT_EQ(file.slots[0].usbPath, "1-4.1");
  EXPECT_EQ(file.slots[1].usbPath, "1-4.2");
  controller_.DeviceAppeared({"/dev/ttyUSB7", "1-4.2", ""});
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].job.label, "A2");
}

TEST_F(StationControllerTest, OpenFaultsNameWhatIsWrong) {
  EXPECT_EQ(controller_.Open(dir_.Path("none.station"), dir_.Path("none")).find("none.station") !=
                std::string::npos,
            true);
  const std::string path = StationFile({"A1"}, "quantity = -1\n");
  EXPECT_EQ(controller_.Open(path, ""), path + ":4: quantity: a whole number above 0 is wanted");
  std::ofstream(path, std::ios::binary) << "[[slot]]\nlabel = \"A1\"\n";
  const std::string own = controller_.Open(path, dir_.Path("vexor-station"));
  EXPECT_NE(own.find("vexor-pack --base vexor-station"), std::string::npos) << own;
}

// Whom the station trusts: the station file's keys and pinned SHA-256, VEXOR_TRUSTED_KEYS and
// the keys built into the program. An image trust does not vouch for is refused at Open with its
// reason and the flasher's `untrusted` record, and no device that appears is updated.
TEST_F(StationControllerTest, TrustDecidesWhetherTheImageIsServed) {
  enum class Made { Unsigned, ByTrustedKey, ByOtherKey };
  const testing::Bytes payload = testing::Pattern(3000);
  const auto imageOf = [&](Made made) {
    if (made == Made::Unsigned) return testing::ImageBytes({}, payload, kImageDescription);
    return testing::SignedImageBytes(
        {}, payload, kImageDescription,
        made == Made::ByTrustedKey ? testing::TestSignerSecret() : testing::OtherSignerSecret());
  };
  Sha256 hash;
  const testing::Bytes region = testing::ImageBytes({}, payload, kImageDescription);
  hash.Update({region.data(), region.size()});
  const std::string sha = hash.HexDigest();
  const std::string otherSha(64, 'a');
  const std::string keys = testing::PublicKeysText({testing::TestSignerSecret()});
  testing::WriteFile(dir_.Path("release.pub"), testing::Bytes(keys.begin(), keys.end()));
  const std::string trusted = "trust = [\"release.pub\"]\n";  // beside the station file
  const ImageTrust builtIn = [] {
    ImageTrust trust;
    trust.Trust({Ed25519PublicKeyOf(testing::TestSignerSecret())});
    return trust;
  }();
  const struct {
    const char* name;
    Made made;
    std::string more;     // the station file's trust lines
    bool environment;     // VEXOR_TRUSTED_KEYS names release.pub
    bool builtInKeys;     // the program was built trusting the test signer
    std::string refusal;  // "": served
  } cases[] = {
      {"no trust", Made::Unsigned, "", false, false, ""},
      {"trusted signed image", Made::ByTrustedKey, trusted, false, false, ""},
      {"unsigned", Made::Unsigned, trusted, false, false, "it is unsigned"},
      {"wrong key", Made::ByOtherKey, trusted, false, false, "a key not trusted here"},
      {"expected SHA-256", Made::Unsigned, "expect_sha256 = \"" + sha + "\"\n", false, false, ""},
      {"expected SHA-256 mismatch", Made::Unsigned, "expect_sha256 = \"" + otherSha + "\"\n", false,
       false, "not the expected " + otherSha},
      {"keys from the environment, unsigned", Made::Unsigned, "", true, false, "it is unsigned"},
      {"keys from the environment, signed", Made::ByTrustedKey, "", true, false, ""},
      {"built-in keys, wrong key", Made::ByOtherKey, "", false, true, "a key not trusted here"},
      {"built-in keys, signed", Made::ByTrustedKey, "", false, true, ""},
      {"a key file that cannot be read", Made::ByTrustedKey, "trust = \"gone.pub\"\n", false, false,
       "trust in " + dir_.Path("line3.station")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WriteFile(dir_.Path("fw.vxi"), imageOf(c.made));
    std::remove(dir_.Path("line3.jsonl").c_str());
    testing::ScopedEnv environment(
        "VEXOR_TRUSTED_KEYS",
        c.environment ? std::optional<std::string>(dir_.Path("release.pub")) : std::nullopt);
    FakeStationView view;
    StationController controller(view, [this] { return now_; });
    if (c.builtInKeys) controller.TrustBuiltIn(builtIn);
    const std::string fault =
        controller.Open(StationFile({"A1=1-1"}, c.more + "records = \"line3.jsonl\"\n"), "");
    int started = 0;
    bool stopped = false;
    controller.UseStarter([&](const SlotJob&, SlotCallbacks) {
      ++started;
      return std::make_unique<FakeUpdate>(stopped);
    });
    controller.DeviceAppeared({"/dev/ttyUSB0", "1-1", "FT1"});
    const std::string records = testing::Text(testing::ReadFile(dir_.Path("line3.jsonl")));
    if (c.refusal.empty()) {
      EXPECT_EQ(fault, "");
      EXPECT_EQ(started, 1);
      EXPECT_EQ(records, "");
      continue;
    }
    EXPECT_NE(fault.find(c.refusal), std::string::npos) << fault;
    EXPECT_NE(fault.find(dir_.Path(c.made == Made::ByTrustedKey ? "gone.pub" : "fw.vxi")),
              std::string::npos)
        << fault;
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(view.tiles_.empty());
    // The flasher's record of a refusal: no port taken, the image and why.
    ASSERT_EQ(std::count(records.begin(), records.end(), '\n'), 1) << records;
    const nlohmann::json record = nlohmann::json::parse(records);
    EXPECT_EQ(record["result"], "untrusted");
    EXPECT_EQ(record["port"], "");
    EXPECT_EQ(record["work_order"], "WO-1187");
    EXPECT_EQ(record["signature"], c.made == Made::Unsigned ? "unsigned" : "valid");
    EXPECT_NE(record["reason"].get<std::string>().find(c.refusal), std::string::npos);
  }
}

}  // namespace
}  // namespace vexor

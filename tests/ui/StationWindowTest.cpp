// vexor-station's window against vexor-sim over pseudo-terminals: a device is "plugged in" by a
// link to its terminal appearing in the folder VEXOR_PORTS names, and "unplugged" by the link
// going (the simulator removes its --link when it ends). Four slots, four devices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RecordSchema.h"
#include "ScopedEnv.h"
#include "SignedImages.h"
#include "StationWindow.h"
#include "TestFiles.h"

namespace vexor::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kGuardMs = 60000;  // against hangs only
constexpr const char* kDescription = "VXRFID-4 station";

bool WaitFor(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, kGuardMs);
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The window, with every tile it drew kept: a simulator lets go of its port as soon as it is
// served, so a finished tile's "done" is soon followed by "waiting" (the unit taken out).
class RecordingWindow : public StationWindow {
 public:
  struct Drawn {
    std::string state;   // as the tile's text shows it
    std::string result;
    QColor colour;       // as the tile's background shows it
  };
  void ShowTile(std::size_t index, const StationTile& tile) override {
    StationWindow::ShowTile(index, tile);
    const StationTileWidget& widget = Tile(index);
    drawn[widget.port->text().toStdString()].push_back(
        {widget.state->text().toStdString(), widget.result->text().toStdString(),
         widget.palette().color(QPalette::Window)});
  }
  std::map<std::string, std::vector<Drawn>> drawn;  // by port
};

class StationWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    line_ = dir_.Path("line");
    fs::create_directory(line_);
    image_ = dir_.Path("fw.vxi");
    WriteFile(image_, ImageBytes({}, Pattern(3000), kDescription));
  }

  std::string WriteStation(const std::string& more) {
    const std::string station = dir_.Path("line.station");
    std::ofstream(station) << "title = \"Line 4\"\nimage = \"fw.vxi\"\nwork_order = \"WO-7\"\n"
                              "records = \"line.jsonl\"\n"
                           << more
                           << "[[slot]]\nlabel = \"A1\"\n[[slot]]\nlabel = \"A2\"\n"
                              "[[slot]]\nlabel = \"B1\"\n[[slot]]\nlabel = \"B2\"\n";
    return station;
  }

  // The window on a station file with four slots, not bound (tiles taken in the order devices
  // appear), watching the line's folder.
  void Open(const std::string& more = "") {
    ASSERT_EQ(window_.Open(WriteStation(more), ""), "");
    window_.SetOperator("Ann");
    window_.show();
    ASSERT_EQ(window_.StartWatching(), "");
  }

  std::unique_ptr<ChildProcess> Plug(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {VEXOR_SIM_PROGRAM, "--image", image_, "--quiet", "--link",
                                     line_ + "/" + name};
    args.insert(args.end(), extra.begin(), extra.end());
    auto sim = std::make_unique<ChildProcess>(args, ChildOptions{.errorsWithOutput = true});
    EXPECT_EQ(sim->FirstLine().rfind("/dev/", 0), 0u) << sim->Out();
    return sim;
  }

  // The tile whose port is line/name.
  StationTileWidget* TileOf(const std::string& name) {
    const QString port = QString::fromStdString(line_ + "/" + name);
    for (std::size_t i = 0; i < window_.Controller().Tiles().size(); ++i) {
      if (window_.Tile(i).port->text() == port) return &window_.Tile(i);
    }
    return nullptr;
  }
  // The tile of line/name was drawn in that state (text); its drawing then.
  const RecordingWindow::Drawn* Drawn(const std::string& name, const char* state) {
    for (const RecordingWindow::Drawn& drawn : window_.drawn[line_ + "/" + name]) {
      if (drawn.state == state) return &drawn;
    }
    return nullptr;
  }
  bool TileSaid(const std::string& name, const char* state) { return Drawn(name, state); }
  std::string Result(const std::string& name) {
    const StationTileWidget* tile = TileOf(name);
    return tile ? tile->result->text().toStdString() : "(no tile)";
  }

  static void ExpectVerified(ChildProcess& sim) {
    EXPECT_EQ(sim.Wait(), 0);
    const std::string out = sim.Out();
    EXPECT_NE(out.find("\nOK: 3024 bytes in "), std::string::npos) << out;
  }

  std::string Records() const { return dir_.Path("line.jsonl"); }

  TempDir dir_;
  std::string line_;
  std::string image_;
  ScopedEnv ports_{"VEXOR_PORTS", dir_.Path("line") + "/*"};
  RecordingWindow window_;
};

TEST_F(StationWindowTest, FourDevicesAllUpdatedAndVerified) {
  Open();
  std::vector<std::unique_ptr<ChildProcess>> sims;
  for (const char* name : {"a", "b", "c", "d"}) sims.push_back(Plug(name));
  for (const char* name : {"a", "b", "c", "d"}) {
    ASSERT_TRUE(WaitFor([&] { return TileSaid(name, "DONE"); })) << name << ": " << Result(name);
    EXPECT_EQ(Drawn(name, "DONE")->colour, ColourOf(TileRole::Passed));
    EXPECT_EQ(Drawn(name, "DONE")->result.rfind("updated in ", 0), 0u) << Result(name);
    EXPECT_EQ(Drawn(name, "PROGRAMMING")->colour, ColourOf(TileRole::Working));
  }
  for (auto& sim : sims) ExpectVerified(*sim);
  for (const char* name : {"a", "b", "c", "d"}) {
    EXPECT_EQ(TileOf(name)->units->text(), QStringLiteral("1 unit"));
  }
  EXPECT_EQ(window_.HeaderLine(2).text().toStdString().rfind("passed 4 · failed 0 · total 4", 0),
            0u)
      << window_.HeaderLine(2).text().toStdString();
  // Every attempt's record, with the station's fields, valid by the published schema.
  const std::vector<std::string> records = Lines(Records());
  ASSERT_EQ(records.size(), 4u);
  for (const std::string& record : records) {
    EXPECT_NE(record.find("\"work_order\":\"WO-7\",\"operator\":\"Ann\",\"slot\":\""),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("\"result\":\"ok\""), std::string::npos) << record;
  }
  EXPECT_EQ(RecordSchemaFailures(Records()), "");
}

// A device error fails its own slot, red with the flasher's reason, and the others finish; a
// device unplugged mid-update shows the port lost.
TEST_F(StationWindowTest, AnErrorAndAnUnplugFailTheirSlotsOnly) {
  Open();
  auto ok1 = Plug("a");
  auto error = Plug("b", {"--error", "1", "--error-at", "2"});
  auto unplugged = Plug("c", {"--hangup-at", "4"});
  auto ok2 = Plug("d");
  ASSERT_TRUE(WaitFor([&] { return TileSaid("b", "FAILED"); })) << Result("b");
  EXPECT_EQ(Drawn("b", "FAILED")->result.rfind("device error 1 (model mismatch)", 0), 0u)
      << Result("b");
  EXPECT_EQ(Drawn("b", "FAILED")->colour, ColourOf(TileRole::Failed));
  ASSERT_TRUE(WaitFor([&] { return TileSaid("c", "FAILED"); })) << Result("c");
  EXPECT_NE(Drawn("c", "FAILED")->result.find(" lost"), std::string::npos) << Result("c");
  for (const char* name : {"a", "d"}) {
    ASSERT_TRUE(WaitFor([&] { return TileSaid(name, "DONE"); })) << name << ": " << Result(name);
  }
  ExpectVerified(*ok1);
  ExpectVerified(*ok2);
  EXPECT_EQ(window_.HeaderLine(2).text().toStdString().rfind("passed 2 · failed 2 · total 4", 0),
            0u);
  const std::string records = [&] {
    std::string all;
    for (const std::string& line : Lines(Records())) all += line + "\n";
    return all;
  }();
  EXPECT_NE(records.find("\"result\":\"device-error\""), std::string::npos) << records;
  EXPECT_NE(records.find("\"result\":\"port-lost\""), std::string::npos) << records;
  EXPECT_EQ(RecordSchemaFailures(Records()), "");
}

// Quantity 3: three units are updated, the fourth device is left alone, and the header says the
// quantity is reached.
TEST_F(StationWindowTest, QuantityThreeStopsTheFourth) {
  Open("quantity = 3\n");
  std::vector<std::unique_ptr<ChildProcess>> sims;
  for (const char* name : {"a", "b", "c"}) sims.push_back(Plug(name));
  for (const char* name : {"a", "b", "c"}) {
    ASSERT_TRUE(WaitFor([&] { return TileSaid(name, "DONE"); })) << name << ": " << Result(name);
  }
  for (auto& sim : sims) ExpectVerified(*sim);
  EXPECT_EQ(window_.HeaderLine(3).text(), QStringLiteral("quantity reached"));
  auto fourth = Plug("d", {"--timeout", "2"});
  // The simulator gives up waiting for a poll that never comes.
  EXPECT_NE(fourth->Wait(), 0);
  EXPECT_EQ(TileOf("d"), nullptr);
  EXPECT_EQ(Lines(Records()).size(), 3u);
}

// Closing while slots work asks once, then stops every update; each interrupted device gets its
// record before the window goes.
TEST_F(StationWindowTest, CloseWhileWorkingAsksOnceAndRecordsEveryInterruptedDevice) {
  Open();
  auto a = Plug("a", {"--baud", "9600"});
  auto b = Plug("b", {"--baud", "9600"});
  ASSERT_TRUE(WaitFor([&] { return TileSaid("a", "PROGRAMMING") && TileSaid("b", "PROGRAMMING"); }));
  int asked = 0;
  window_.SetCloseQuestion([&] {
    ++asked;
    return true;
  });
  window_.close();
  window_.close();  // a second close while they stop asks nothing more
  ASSERT_TRUE(WaitFor([&] { return !window_.isVisible(); }));
  EXPECT_EQ(asked, 1);
  const std::vector<std::string> records = Lines(Records());
  ASSERT_EQ(records.size(), 2u);
  for (const std::string& record : records) {
    EXPECT_NE(record.find("\"result\":\"interrupted\""), std::string::npos) << record;
  }
  EXPECT_EQ(RecordSchemaFailures(Records()), "");
}

// With nothing running the window closes at once, asking nothing.
TEST_F(StationWindowTest, CloseWhenIdleEndsAtOnce) {
  Open();
  int asked = 0;
  window_.SetCloseQuestion([&] {
    ++asked;
    return true;
  });
  EXPECT_TRUE(window_.close());
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(asked, 0);
}

// Told to trust one key, the station refuses an unsigned image before any device is polled: the
// box says which file and why, the device already plugged in is never asked, and the record is
// the flasher's `untrusted` one.
TEST_F(StationWindowTest, AnUntrustedImageIsRefusedWithItsReasonAndNoDeviceUpdated) {
  const std::string keys = PublicKeysText({TestSignerSecret()});
  WriteFile(dir_.Path("release.pub"), Bytes(keys.begin(), keys.end()));
  // Waits two seconds for a poll, then gives up.
  auto sim = Plug("a", {"--timeout", "2"});
  const std::string fault = window_.Open(WriteStation("trust = \"release.pub\"\n"), "");
  const std::string reason = "untrusted image '" + image_ + "': it is unsigned";
  EXPECT_EQ(fault.rfind(reason, 0), 0u) << fault;
  QString boxText;
  QTimer::singleShot(0, [&boxText] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxText = box->text();
      box->accept();
    }
  });
  window_.ShowFault(fault);
  EXPECT_EQ(boxText.toStdString(), fault);
  EXPECT_NE(sim->Wait(), 0);  // never polled
  EXPECT_EQ(sim->Out().find("OK: "), std::string::npos) << sim->Out();
  const std::vector<std::string> records = Lines(Records());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("\"result\":\"untrusted\""), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("\"signature\":\"unsigned\""), std::string::npos) << records[0];
  EXPECT_EQ(RecordSchemaFailures(Records()), "");
}

// The image replaced while the station runs is checked again before the next device gets any of
// it: an unsigned one fails that slot with the reason and the flasher's `untrusted` record.
TEST_F(StationWindowTest, AnImageReplacedByAnUntrustedOneFailsTheNextDevice) {
  const std::string keys = PublicKeysText({TestSignerSecret()});
  WriteFile(dir_.Path("release.pub"), Bytes(keys.begin(), keys.end()));
  WriteFile(image_, SignedImageBytes({}, Pattern(3000), kDescription, TestSignerSecret()));
  Open("trust = \"release.pub\"\n");
  WriteFile(image_, ImageBytes({}, Pattern(3000), kDescription));
  auto sim = Plug("a", {"--timeout", "5"});
  ASSERT_TRUE(WaitFor([&] { return TileSaid("a", "FAILED"); })) << Result("a");
  EXPECT_EQ(
      Drawn("a", "FAILED")->result.rfind("untrusted image '" + image_ + "': it is unsigned", 0), 0u)
      << Result("a");
  EXPECT_NE(sim->Wait(), 0);  // given no block
  const std::vector<std::string> records = Lines(Records());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("\"result\":\"untrusted\""), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("\"slot\":\"A1\""), std::string::npos) << records[0];
  EXPECT_EQ(RecordSchemaFailures(Records()), "");
}

// A tile whose progress alone moves is drawn with the others a little later (sixteen bars
// painting at every percent took most of the window's CPU); a change of state is drawn at once,
// and the progress still waiting before it is not drawn over it afterwards.
TEST(StationWindowTiles, ProgressAloneIsDrawnLaterAChangeOfStateAtOnce) {
  StationWindow window;
  StationTile tile;
  tile.label = "A1";
  tile.port = "ttyUSB0";
  tile.state = "programming";
  tile.showBar = true;
  tile.percent = 10;
  tile.percentText = "10%";
  tile.role = TileRole::Working;
  window.ShowTile(0, tile);
  EXPECT_EQ(window.Tile(0).bar->value(), 10);

  tile.percent = 11;
  tile.percentText = "11%";
  tile.elapsed = "0:01";
  window.ShowTile(0, tile);
  EXPECT_EQ(window.Tile(0).bar->value(), 10);
  ASSERT_TRUE(WaitFor([&] { return window.Tile(0).bar->value() == 11; }));
  EXPECT_EQ(window.Tile(0).elapsed->text(), "0:01");

  tile.percent = 12;
  tile.percentText = "12%";
  window.ShowTile(0, tile);
  StationTile done = tile;
  done.state = "done";
  done.showBar = false;
  done.result = "updated in 3.0 s";
  done.role = TileRole::Passed;
  window.ShowTile(0, done);
  EXPECT_EQ(window.Tile(0).state->text(), "DONE");
  EXPECT_EQ(window.Tile(0).result->text(), "updated in 3.0 s");
  QTest::qWait(300);  // past the next drawing of progress, were one still waiting
  EXPECT_EQ(window.Tile(0).state->text(), "DONE");
  EXPECT_FALSE(window.Tile(0).bar->isVisibleTo(&window));
}

}  // namespace
}  // namespace vexor::testing

// The window's behaviour, once for both windows, over a view that records what it is asked to
// show and plays the port list as the operator would: the start-up, the port choice and the way
// back to step 1, Timer1, the Test shortcut, VEXOR_SELECT_PORT, and device lines in the log.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "FormController.h"
#include "FormDesign.h"
#include "Messages.h"
#include "Recorders.h"
#include "ScopedEnv.h"
#include "SignatureBlock.h"
#include "SignedImages.h"
#include "TestFiles.h"

namespace vexor {
namespace {

using testing::Bytes;
using Lines = std::vector<std::string>;

// A window as the controller sees it. Selecting a port clicks it; queued tasks wait for
// ProcessEvents.
class FakeView : public testing::RecordingDisplay, public FormView {
 public:
  // Display, recorded by the base.
  using RecordingDisplay::calls;
  // These overrides name the base class in the call, which makes it non-virtual; an unqualified
  // call would come back here and recurse without end.
  void SetGaugeVisible(bool v) override { RecordingDisplay::SetGaugeVisible(v); }
  void SetMemoVisible(bool v) override { RecordingDisplay::SetMemoVisible(v); }
  void SetAskVisible(bool v) override { RecordingDisplay::SetAskVisible(v); }
  void SetLabelText(std::string_view t) override { RecordingDisplay::SetLabelText(t); }
  void SetPanelText(std::string_view t) override { RecordingDisplay::SetPanelText(t); }
  void SetGaugeKind(GaugeKind k) override { RecordingDisplay::SetGaugeKind(k); }
  GaugeKind GetGaugeKind() const override { return RecordingDisplay::GetGaugeKind(); }
  void SetGaugeForeColor(Rgb c) override { RecordingDisplay::SetGaugeForeColor(c); }
  void SetGaugeBackColor(Rgb c) override { RecordingDisplay::SetGaugeBackColor(c); }
  void SetGaugeShowText(bool s) override { RecordingDisplay::SetGaugeShowText(s); }
  void SetGaugeBorder(bool b) override { RecordingDisplay::SetGaugeBorder(b); }
  void SetGaugeMaxValue(std::int32_t m) override { RecordingDisplay::SetGaugeMaxValue(m); }
  void SetGaugeProgress(std::int32_t p) override { RecordingDisplay::SetGaugeProgress(p); }
  void AppendLog(std::string_view l) override { RecordingDisplay::AppendLog(l); }
  void ShowErrorDialog(std::string_view t) override { RecordingDisplay::ShowErrorDialog(t); }
  void ShowMessageBox(std::string_view t) override { RecordingDisplay::ShowMessageBox(t); }
  void ShowConversionError(std::string_view t) override {
    RecordingDisplay::ShowConversionError(t);
  }
  void EndProgram(EndReason r) override { RecordingDisplay::EndProgram(r); }

  // The caption arrives in Windows-1251 and is kept decoded, so tests compare it with plain text.
  void SetCaption(std::string_view text) override { caption = DecodeCp1251(text); }
  // The three ways into the log share one list in the order of the calls, with the text kept as it
  // came; a queued line is added at once and does not wait for ProcessEvents.
  void AppendLogText(std::string_view text) override { log.emplace_back(text); }
  void AppendFileName(const std::string& path) override { log.push_back(path); }
  void QueueLogLine(std::string text) override { log.push_back(std::move(text)); }
  void ClearPorts() override { ports.clear(); }
  void AddPort(const std::string& name) override { ports.push_back(name); }
  std::vector<std::string> Ports() const override { return ports; }
  // An index outside the list clears the selection to -1 without a click. Choosing the item
  // already selected does not click either.
  void SelectPort(int index) override {
    const bool item = index >= 0 && index < static_cast<int>(ports.size());
    const int before = selected;
    // Set before the click, because a port that fails to open has its selection cleared during the
    // click; setting it afterwards would undo that.
    selected = item ? index : -1;
    if (item && index != before) controller->RadioGroup1Click(ports[index]);
  }
  bool PortListShown() const override { return listShown; }
  void ShowPortList(bool shown) override { listShown = shown; }
  void ProcessEvents() override {
    // Counts the calls, even those that find the queue empty.
    ++eventRuns;
    while (!posted.empty()) {
      // The task leaves the queue before it runs, so it may post further tasks; those run in this
      // same call.
      Task task = std::move(posted.front());
      posted.pop_front();
      task();
    }
  }
  void PostTask(Task task) override { posted.push_back(std::move(task)); }
  // No clock runs here: the interval is only noted, and a test plays a tick by calling Timer1Timer
  // itself.
  void StartTimer1(std::chrono::milliseconds interval) override { timer = interval; }
  void StopTimer1() override { timer.reset(); }

  // Not owned. The fixture must set it before a port is selected, since SelectPort calls through
  // it.
  FormController* controller = nullptr;
  std::string caption;
  Lines log;
  std::vector<std::string> ports;
  int selected = -1;
  bool listShown = true;
  int eventRuns = 0;
  std::deque<Task> posted;
  // Empty while the timer is stopped.
  std::optional<std::chrono::milliseconds> timer;
};

// The opened port: what was written to it and its receiver's callbacks.
struct PlayedPort {
  // One entry per Write call, so its size counts the messages sent.
  std::vector<Bytes> writes;
  // Tests call this to play a line arriving from the device.
  PortLink::LineCallback onLine;
};

// A link handed to the controller, which owns it. What it records sits in the shared PlayedPort,
// so the test can still read the writes after the controller has closed the link.
class PlayedLink : public PortLink {
 public:
  explicit PlayedLink(std::shared_ptr<PlayedPort> port) : port_(std::move(port)) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    port_->writes.emplace_back(bytes.begin(), bytes.end());
  }
  // The loss callback is dropped, so these tests cannot play a lost port.
  void StartReceiving(LineCallback onLine, LossCallback) override {
    port_->onLine = std::move(onLine);
  }
  void StopReceiving() override {}
  void CancelWrites() override {}

 private:
  std::shared_ptr<PlayedPort> port_;
};

const Bytes kPoll(kPollMessage.begin(), kPollMessage.end());

class FormControllerTest : public ::testing::Test {
 protected:
  // Writes the image before a test calls FormCreate. The payload of 0x300 bytes holds three blocks
  // of 0x100, enough for the requests the tests make.
  FormControllerTest() {
    testing::WriteFile(image_, testing::ImageBytes({}, testing::Pattern(0x300), "VX(1-9) x"));
    view.controller = &form;
  }

  // The lambdas hold the fixture, not copies of its members, so a test can change `system` later
  // and the next enumeration sees it. A port's name decides how it behaves: "busy" fails the
  // probe, "refusing" passes the probe and then fails to open.
  PortSource Ports() {
    PortSource source;
    source.enumerate = [this] {
      std::vector<serial::PortInfo> found;
      for (const std::string& name : system) found.push_back({name, serial::DevicePathOf(name)});
      // The count covers the names that will fail the probe too: the default three give a count of
      // 3 but a list of two.
      return serial::PortEntries{found, found.size()};
    };
    source.probe = [this](const std::string& path) {
      return path.find("busy") == std::string::npos;
    };
    source.open = [this](const std::string& path, serial::PortError* error) {
      // Noted before the refusal below, so `opened` counts attempts, not successes.
      opened.push_back(path);
      if (path.find("refusing") != std::string::npos) {
        *error = {13, "cannot open " + path + ": Permission denied"};
        return std::unique_ptr<PortLink>();
      }
      // Each open makes a new link on the same PlayedPort, so writes add up across reopenings.
      return std::unique_ptr<PortLink>(std::make_unique<PlayedLink>(port));
    };
    return source;
  }

  // Starts the window and then forgets what start-up showed and logged, so a test sees just its
  // own effects. The port list stays filled.
  void Create() {
    const char* argv[] = {"Prg_Vexor", image_.c_str()};
    form.FormCreate(2, argv);
    view.calls.clear();
    view.log.clear();
  }

  // Whether Obrab got the Test line: it answers with the identity record and enters test mode.
  bool InTestMode() const {
    // Looks at the calls since view.calls was last cleared, so an earlier entry into test mode
    // counts until then.
    for (const std::string& call : view.calls) {
      if (call == "Panel(UpLoad step 4 of 4)") return true;
    }
    return false;
  }

  // Members are built in this order and destroyed in reverse: image_ needs dir_, and form, built
  // last from view and Ports(), goes first, while the view and the port it uses still exist.
  testing::TempDir dir_;
  std::string image_ = dir_.Path("image.bin");
  std::vector<std::string> system = {"ttyS0", "ttyUSB0-busy", "ttyUSB1"};
  std::vector<std::string> opened;
  std::shared_ptr<PlayedPort> port = std::make_shared<PlayedPort>();
  FakeView view;
  FormController form{view, Ports()};
};

TEST_F(FormControllerTest, StartUpLogsTheImageAndThePortCountAndListsTheOpenablePorts) {
  const char* argv[] = {"Prg_Vexor", image_.c_str()};
  form.FormCreate(2, argv);
  EXPECT_EQ(view.log, (Lines{image_, "3"})) << "every listed port counts, openable or not";
  EXPECT_EQ(view.ports, (std::vector<std::string>{"ttyS0", "ttyUSB1"}));
  EXPECT_EQ(view.caption, "VX(1-9) x") << "the image's description";
  EXPECT_EQ(form.Image().ImageFileName, image_);
  EXPECT_TRUE(opened.empty()) << "nothing is opened before a choice";
}

TEST_F(FormControllerTest, PortSearchBuildsTheListAnew) {
  Create();
  system = {"ttyACM0"};
  form.Button1Click();
  EXPECT_EQ(view.ports, (std::vector<std::string>{"ttyACM0"}));
  EXPECT_EQ(view.log, (Lines{"1"}));
}

TEST_F(FormControllerTest, ChoosingAPortHidesTheListAndStartsThePolls) {
  Create();
  // The index is into the filtered list: ttyUSB0-busy is not in it, so 1 is ttyUSB1.
  view.SelectPort(1);
  EXPECT_FALSE(view.listShown);
  EXPECT_EQ(opened, (std::vector<std::string>{serial::DevicePathOf("ttyUSB1")}));
  EXPECT_EQ(form.PortPath(), serial::DevicePathOf("ttyUSB1"));
  EXPECT_EQ(view.calls.front(), "Label(Searching device to ttyUSB1)");
  ASSERT_TRUE(view.timer);
  EXPECT_EQ(view.timer->count(), design::kPollIntervalMs);
  form.Timer1Timer();
  // Exactly one poll after one tick: choosing the port wrote nothing by itself.
  EXPECT_EQ(port->writes, (std::vector<Bytes>{kPoll}));
  // The list is hidden, and a repeated click opens nothing twice.
  form.RadioGroup1Click("ttyUSB1");
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(FormControllerTest, APortThatWillNotOpenIsLoggedAndTheListComesBack) {
  // Set before Create, so that the start-up enumeration lists this port alone, at index 0.
  system = {"ttyUSB0-refusing"};
  Create();
  view.SelectPort(0);
  const std::string path = serial::DevicePathOf("ttyUSB0-refusing");
  EXPECT_EQ(view.log, (Lines{"cannot open " + path + ": Permission denied"}));
  EXPECT_TRUE(view.listShown);
  EXPECT_EQ(view.selected, -1) << "the same port may be chosen again";
  EXPECT_EQ(view.calls.back(), "GaugeVisible(0)");
  EXPECT_FALSE(view.timer);
  EXPECT_TRUE(form.PortPath().empty());
  // Clicks again because the selection went back to -1; were it still 0, the view would see no
  // change.
  view.SelectPort(0);
  EXPECT_EQ(opened.size(), 2u) << "a second try opens again";
}

// `system` is what the machine has, `opened` the ports the Test click should try, refused ones
// included, and `testMode` whether the Test line should get through.
struct TestClickCase {
  const char* name;
  std::vector<std::string> system;
  std::vector<std::string> opened;  // port names
  bool testMode;
};

class TestShortcut : public FormControllerTest,
                     public ::testing::WithParamInterface<TestClickCase> {};

TEST_P(TestShortcut, ChoosesTheLastPortThenHandsObrabTheTestLine) {
  system = GetParam().system;
  Create();
  form.btTstClick();
  std::vector<std::string> expected;
  // The cases give names, while the port source records device paths.
  for (const std::string& name : GetParam().opened) expected.push_back(serial::DevicePathOf(name));
  EXPECT_EQ(opened, expected);
  EXPECT_EQ(InTestMode(), GetParam().testMode);
  EXPECT_EQ(view.eventRuns, 1) << "the click's consequences run before the Test line";
  // With no port at all, test mode is still entered but the record has nowhere to go, so no write
  // is checked.
  if (GetParam().testMode && !GetParam().opened.empty()) {
    // Exactly one write, since no timer tick is played and so no poll is mixed in.
    EXPECT_EQ(port->writes.size(), 1u) << "the identity record goes to the chosen port";
  }
}

// In LastPortRefuses the attempt on ttyUSB1-refusing is recorded although it fails, and the Test
// line is then held back.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestShortcut,
    ::testing::Values(TestClickCase{"LastPortChosen", {"ttyS0", "ttyUSB1"}, {"ttyUSB1"}, true},
                      TestClickCase{"NoPortAtAll", {}, {}, true},
                      TestClickCase{"LastPortRefuses",
                                    {"ttyS0", "ttyUSB1-refusing"},
                                    {"ttyUSB1-refusing"},
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormControllerTest, TestWithAPortChosenOnlyHandsObrabTheTestLine) {
  Create();
  view.SelectPort(0);
  // Drops what choosing the port showed, so InTestMode judges the Test click alone.
  view.calls.clear();
  form.btTstClick();
  EXPECT_EQ(opened.size(), 1u);
  // With a port already chosen there is no click to wait for, unlike the single run expected in
  // the cases above.
  EXPECT_EQ(view.eventRuns, 0);
  EXPECT_TRUE(InTestMode());
}

// `selected` is an index into the filtered list, or -1 for no choice; ttyUSB1 is at 1 because the
// busy port is left out.
struct SelectCase {
  const char* name;
  std::optional<std::string> variable;
  int selected;
};

class SelectFromEnvironment : public FormControllerTest,
                              public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectFromEnvironment, ChoosesTheNamedPortWhenItIsListed) {
  Create();
  testing::ScopedEnv env("VEXOR_SELECT_PORT", GetParam().variable);
  form.SelectPortFromEnvironment();
  EXPECT_EQ(view.selected, GetParam().selected);
  // Selecting from the environment goes through the same click as the operator's choice, so a
  // listed port is opened once and an unlisted one not at all.
  EXPECT_EQ(opened.size(), GetParam().selected >= 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectFromEnvironment,
                         ::testing::Values(SelectCase{"Listed", "ttyUSB1", 1},
                                           SelectCase{"BusyPortIsNotListed", "ttyUSB0-busy", -1},
                                           SelectCase{"Unset", std::nullopt, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FormControllerTest, DeviceLinesReachTheLogDecodedWithANulShownAsReplacement) {
  Create();
  view.SelectPort(0);
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just "A".
  port->onLine(std::string("A\0B", 3));
  port->onLine("\xCF\xF0\xE8\xE2\xE5\xF2");  // Windows-1251 text
  // Tasks posted to the view wait for this call, so the log is checked after it.
  view.ProcessEvents();
  // EF BF BD is U+FFFD in UTF-8. The literal is split before "B" because B is a hex digit and
  // would be read as part of the \xBD escape. In the second line each Windows-1251 byte becomes
  // two: CF is U+041F, written D0 9F.
  EXPECT_EQ(view.log, (Lines{"A\xEF\xBF\xBD"
                             "B",
                             "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"}));
  EXPECT_EQ(form.DeviceLinesHandled(), 2u);
}

TEST_F(FormControllerTest, LinesCarriedByTheWindowAreDroppedOnceThePortIsClosed) {
  Create();
  view.SelectPort(0);
  // Hands the line straight to the controller, as a window that carries lines itself would,
  // without the link's callback.
  form.DeliverDeviceLine("ASK100 000");
  EXPECT_EQ(port->writes.size(), 1u) << "block 0 served";
  EXPECT_FALSE(view.timer) << "the first request stops the polls";
  form.ClosePort();
  form.DeliverDeviceLine("ASK100 001");
  // Still the one write from block 0, and the count below stays at 1: the late line is neither
  // answered nor counted.
  EXPECT_EQ(port->writes.size(), 1u);
  EXPECT_EQ(form.DeviceLinesHandled(), 1u);
}

// A window built with trusted keys: what it serves and what it refuses, before any port and at
// the update's first request.
class TrustingFormTest : public FormControllerTest {
 protected:
  // The base constructor pointed the view at `form`, which has no trusted keys. Without this
  // change a port selected in the view would click that controller, not the one under test.
  TrustingFormTest() { view.controller = &trusting; }

  static ImageTrust TestSignerOnly() {
    ImageTrust trust;
    trust.Trust({Ed25519PublicKeyOf(testing::TestSignerSecret())});
    return trust;
  }
  // Replaces the unsigned image the base constructor wrote at the same path, so it must come
  // before Start. Another seed gives another payload of the same size.
  void WriteImage(const Ed25519Secret& signer, std::uint8_t seed = 0) {
    testing::WriteFile(image_, testing::SignedImageBytes({}, testing::Pattern(0x300, seed),
                                                         "VX(1-9) x", signer));
  }
  // Unlike Create, keeps the recorded calls and the log, since a refusal at start-up is what some
  // tests look for.
  void Start() {
    const char* argv[] = {"Prg_Vexor", image_.c_str()};
    trusting.FormCreate(2, argv);
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const std::string& call : view.calls) {
      // Keeps the order of the calls, so a test can check that the box is shown before the program
      // ends.
      if (call.rfind("MessageBox(", 0) == 0 || call.rfind("End(", 0) == 0) boxes.push_back(call);
    }
    return boxes;
  }

  FormController trusting{view, Ports(), TestSignerOnly()};
};

TEST_F(TrustingFormTest, AnImageSignedByATrustedKeyIsServed) {
  WriteImage(testing::TestSignerSecret());
  Start();
  EXPECT_EQ(view.ports, (std::vector<std::string>{"ttyS0", "ttyUSB1"}));
  view.SelectPort(0);
  trusting.DeliverDeviceLine("ASK100 000");
  // The one write is the block: no tick was played, so no poll is counted.
  EXPECT_EQ(port->writes.size(), 1u) << "block 0 served";
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(TrustingFormTest, AnUntrustedImageShowsWhyInABoxAndEndsBeforeAnyPortIsListed) {
  WriteImage(testing::OtherSignerSecret());
  Start();
  const std::string why = "untrusted image '" + image_ + "': signed by " +
                          KeyFingerprint(Ed25519PublicKeyOf(testing::OtherSignerSecret())) +
                          ", a key not trusted here";
  EXPECT_EQ(Boxes(), (Lines{"MessageBox(" + why + ")", "End(ImageMissing)"}));
  EXPECT_TRUE(view.ports.empty()) << "no port listed, so none is ever polled";
  EXPECT_TRUE(opened.empty());
  // Compare the normal start-up, which logs the image and then the count "3"; here it stops
  // between the two.
  EXPECT_EQ(view.log, (Lines{image_})) << "the log names the image, with no port count";
}

TEST_F(TrustingFormTest, AFileReplacedAfterStartUpMustPassTheCheckBeforeItsFirstBlock) {
  WriteImage(testing::TestSignerSecret());
  Start();
  view.SelectPort(0);
  // Taken after the port is chosen, so that the check below is about the request alone.
  const std::size_t polls = port->writes.size();
  // Another release of the same size, unsigned: the device must not get a byte of it.
  testing::WriteFile(image_, testing::ImageBytes(Bytes(kSignatureBlockSize, 0),
                                                 testing::Pattern(0x300, 5), "VX(1-9) x"));
  trusting.DeliverDeviceLine("ASK100 000");
  EXPECT_EQ(port->writes.size(), polls) << "nothing served";
  // The refusal at the first request ends the program just as one at start-up does: the box with
  // the reason, then the end.
  EXPECT_EQ(Boxes(), (Lines{"MessageBox(untrusted image '" + image_ + "': it is unsigned)",
                            "End(ImageMissing)"}));
}

}  // namespace
}  // namespace vexor

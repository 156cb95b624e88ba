#include "FormController.h"

#include <cstdlib>
#include <thread>

#include "FormDesign.h"
#include "TextCodec.h"

namespace vexor {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// After a click made in code, the window's queue is run and then left alone this long, so what
// the click started (the open, the receiver) has settled before the Test line goes out.
constexpr std::chrono::milliseconds kTestClickSettle{10};

}  // namespace

std::string LogTextOfDeviceLine(std::string_view line) {
  const std::string decoded = DecodeCp1251(line);
  std::string shown;
  shown.reserve(decoded.size());
  for (char c : decoded) {
    if (c == '\0') {
      shown += kReplacementCharacter;
    } else {
      shown += c;
    }
  }
  return shown;
}

FormController::FormController(FormView& view, PortSource ports, ImageTrust trust)
    : view_(view), ports_(std::move(ports)), trust_(std::move(trust)) {}

FormController::~FormController() {
  ClosePort();
}

void FormController::FormCreate(int argc, const char* const* argv) {
  image_ = SelectImage(argc, argv);
  SessionSettings settings;
  settings.imageFileName = image_.ImageFileName;
  settings.pollInterval = std::chrono::milliseconds(design::kPollIntervalMs);
  settings.openPort = ports_.open;
  if (trust_.Configured()) {
    settings.imageCheck = [this](ImageRequestReader& image) { return UntrustedImageText(image); };
  }
  SessionEvents events;
  events.onDeviceLine = [this](const std::string& line) {
    ++linesHandled_;
    view_.QueueLogLine(LogTextOfDeviceLine(line));
  };
  events.onPortLost = [this](const serial::PortError& error) {
    view_.AppendLogText(error.message);
  };
  session_.emplace(view_, static_cast<SessionLoop&>(*this), std::move(settings), std::move(events));
  view_.AppendFileName(image_.ImageFileName);
  view_.SetCaption(StartupCaption(image_.ImageFileName));
  if (trust_.Configured()) {
    ImageRequestReader image(image_.ImageFileName);
    if (std::string refusal = UntrustedImageText(image); !refusal.empty()) {
      view_.ShowMessageBox(refusal);
      view_.EndProgram(EndReason::ImageMissing);
      return;
    }
  }
  FillPortList(false);
}

std::string FormController::UntrustedImageText(ImageRequestReader& image) const {
  try {
    RequireTrusted(std::make_shared<const CheckedImage>(CheckImage(image, image_.ImageFileName)),
                   trust_);
    return "";
  } catch (const std::exception& error) {
    return EncodeCp1251(error.what());
  }
}

void FormController::FillPortList(bool clear) {
  if (clear) view_.ClearPorts();
  serial::PortList found = serial::BuildPortList(ports_.enumerate(), ports_.probe);
  view_.AppendLogText(std::to_string(found.count));
  // The list is empty here at every call the program makes (start-up, and after clearing), so
  // the insertion order found by BuildPortList is the order shown.
  for (const std::string& name : found.items) view_.AddPort(name);
}

void FormController::RadioGroup1Click(const std::string& portName) {
  // A second choice cannot happen through the hidden list; a repeated click must not open the
  // port twice.
  if (PortOpen()) return;
  view_.ShowPortList(false);
  const std::string devicePath = serial::DevicePathOf(portName);
  serial::PortError error;
  // The label is Windows-1251 text.
  if (!session_->ChoosePort(EncodeCp1251(portName), devicePath, &error)) {
    view_.AppendLogText(error.message);
    BackToPortChoice();
    return;
  }
  portPath_ = devicePath;
}

void FormController::BackToPortChoice() {
  // The session has put the display back at step 1. Unselected, so choosing the same port again
  // is a new choice.
  view_.SelectPort(-1);
  view_.ShowPortList(true);
}

void FormController::Timer1Timer() {
  if (timerTick_) timerTick_();
}

void FormController::btTstClick() {
  if (view_.PortListShown()) {
    const std::vector<std::string> ports = view_.Ports();
    // Chooses the last port exactly as the operator's click would; an empty list selects
    // nothing and no port is opened.
    view_.SelectPort(static_cast<int>(ports.size()) - 1);
    view_.ProcessEvents();
    std::this_thread::sleep_for(kTestClickSettle);
    // The last port would not open: the log says why and the list is back for another choice;
    // test mode with its frame sent nowhere would only mislead.
    if (!ports.empty() && !PortOpen()) return;
  }
  Obrab(design::kTestLine);
}

void FormController::btAskClick() {
  session_->Ask();
}

void FormController::SelectPortFromEnvironment() {
  const char* wanted = std::getenv("VEXOR_SELECT_PORT");
  if (wanted == nullptr || *wanted == '\0') return;
  // A port that is not listed (gone or busy) leaves the choice to the operator.
  const std::vector<std::string> ports = view_.Ports();
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (ports[i] == wanted) {
      view_.SelectPort(static_cast<int>(i));
      return;
    }
  }
}

void FormController::DeliverDeviceLine(const std::string& line) {
  // Lines queued before the port closed belong to no update any more.
  if (PortOpen()) session_->DeliverLine(line);
}

LineResult FormController::Obrab(std::string_view line) {
  return session_->HandleLine(line);
}

void FormController::ClosePort() {
  if (session_) session_->ClosePort();
}

void FormController::Post(Task task) {
  view_.PostTask(std::move(task));
}

void FormController::PostLine(Task deliver, const std::atomic<bool>& receiving) {
  view_.PostDeviceLine(std::move(deliver), receiving);
}

void FormController::StartTimer(std::chrono::milliseconds interval, Task tick) {
  timerTick_ = std::move(tick);
  view_.StartTimer1(interval);
}

void FormController::StopTimer() {
  view_.StopTimer1();
}

}  // namespace vexor

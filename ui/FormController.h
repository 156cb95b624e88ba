// The window's behaviour, written once for both windows (Qt on Linux, native on Windows): the
// start-up work (the image, the session, the caption, the port list), the port choice and the
// return to step 1, Timer1, the Test shortcut, the port named by VEXOR_SELECT_PORT, and each
// device line's way into the log. Each window is a FormView: its controls, its boxes (the
// session's Display), its queue and Timer1; the controller is the session's loop over them.
// No toolkit here, so each behaviour is tested once with a fake view.
//
// Texts between controller and view: log lines and port names are UTF-8; captions and the
// display's texts are Windows-1251, as everywhere in the core. UI thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Display.h"
#include "ImageContainer.h"
#include "ImageTrust.h"
#include "LineHandler.h"
#include "PortDiscovery.h"
#include "PortLink.h"
#include "SerialLink.h"
#include "SessionLoop.h"
#include "UpdateSession.h"

namespace vexor {

// Where the port list comes from, how each port is tried and how the chosen one is opened. The
// defaults ask the system (or VEXOR_PORTS); tests give their own so the machine's ports do not
// matter, and a window may wrap the opener to carry lines its own way.
struct PortSource {
  // With the count of the source's entries, openable or not, for the log's count line.
  std::function<serial::PortEntries()> enumerate = serial::EnumeratePortEntries;
  std::function<bool(const std::string& devicePath)> probe = serial::ProbePort;
  PortOpener open = OpenSerialLink;
};

// What a window offers the controller besides its Display.
class FormView : public Display {
 public:
  using Task = std::function<void()>;

  // The window's caption (Windows-1251).
  virtual void SetCaption(std::string_view text) = 0;
  // One line for the log now, after the device lines waiting in the batch (UTF-8).
  virtual void AppendLogText(std::string_view text) = 0;
  // A file's path for the log now (the image's), as the program holds paths: the file system's
  // bytes on POSIX, UTF-8 on Windows.
  virtual void AppendFileName(const std::string& path) = 0;
  // A device line for the log's batch (UTF-8, no line break, no NUL).
  virtual void QueueLogLine(std::string text) = 0;

  // RadioGroup1, the port list.
  virtual void ClearPorts() = 0;
  virtual void AddPort(const std::string& name) = 0;
  virtual std::vector<std::string> Ports() const = 0;
  // Selects an item exactly as the operator's click would (the click reaches
  // FormController::RadioGroup1Click before this returns); -1 selects nothing.
  virtual void SelectPort(int index) = 0;
  // Whether the list is shown: its own flag, not whether the window is on screen yet.
  virtual bool PortListShown() const = 0;
  virtual void ShowPortList(bool shown) = 0;

  // Handles what waits in the window's queue now, as the program's message loop would.
  virtual void ProcessEvents() = 0;
  // The UI thread's queue: task runs later on the UI thread; dropped if the window is gone.
  virtual void PostTask(Task task) = 0;
  // The receiver's thread: a device line's delivery (SessionLoop::PostLine). A window whose
  // queue can fill makes the receiver wait for room while receiving holds.
  virtual void PostDeviceLine(Task deliver, const std::atomic<bool>& receiving) {
    static_cast<void>(receiving);
    PostTask(std::move(deliver));
  }
  // Timer1: FormController::Timer1Timer every interval until stopped.
  virtual void StartTimer1(std::chrono::milliseconds interval) = 0;
  virtual void StopTimer1() = 0;
};

// The text a device line shows in the log: decoded from Windows-1251, a NUL (which would end
// the text for a native edit control) as U+FFFD.
std::string LogTextOfDeviceLine(std::string_view line);

class FormController : private SessionLoop {
 public:
  // The view must outlive the controller. trust: whom the window trusts to make the images it
  // serves (the program passes the list built into it, BuiltInTrust.h); none: every image.
  FormController(FormView& view, PortSource ports, ImageTrust trust = {});
  ~FormController() override;
  FormController(const FormController&) = delete;
  FormController& operator=(const FormController&) = delete;

  // The start-up: argv[1], when given, names the image file, otherwise the program's own
  // executable carries it. The log gets the image's path and the number of ports the system
  // listed; the caption names the image; the list holds the ports that can be opened now.
  // With trust configured an image that fails it shows the reason in a box and ends the
  // program, before any port is listed (as the image missing at a request does); a later
  // version of the file must pass the same check at the update's first block request.
  void FormCreate(int argc, const char* const* argv);
  // Rebuilds the port list; clear drops the old items first.
  void FillPortList(bool clear);

  // The operator's actions.
  void Button1Click() { FillPortList(true); }
  // A port was chosen: open it, start the receiver and the polls (step 2). A port that cannot
  // be opened is logged and the list comes back for another choice.
  void RadioGroup1Click(const std::string& portName);
  void Timer1Timer();
  // Test shortcut: choose the last port if none is chosen yet, then hand Obrab kTestLine.
  void btTstClick();
  void btAskClick();
  // Chooses the port VEXOR_SELECT_PORT names, when it is listed, as the operator would; once
  // the window is up.
  void SelectPortFromEnvironment();

  // A device line a window carried itself: handled while the port is open.
  void DeliverDeviceLine(const std::string& line);
  // Hands one line to the line handler, as if the device had sent it (not logged).
  LineResult Obrab(std::string_view line);
  // The port closes with the window, before the window's members go.
  void ClosePort();

  const ImageSelection& Image() const { return image_; }
  std::int32_t ImageTotal() const { return session_ ? session_->ImageTotal() : 0; }
  // The device path of the open port; empty before a port is chosen or when opening it failed.
  const std::string& PortPath() const { return portPath_; }
  bool PortOpen() const { return session_ && session_->PortOpen(); }
  bool PortLost() const { return session_ && session_->PortLost(); }
  // Device lines that reached the log so far (the log keeps only the newest).
  std::uint64_t DeviceLinesHandled() const { return linesHandled_; }

 private:
  // SessionLoop: the view's queue and Timer1.
  void Post(Task task) override;
  void PostLine(Task deliver, const std::atomic<bool>& receiving) override;
  void StartTimer(std::chrono::milliseconds interval, Task tick) override;
  void StopTimer() override;

  void BackToPortChoice();
  // Why the image may not be served under trust_ (Windows-1251, for the box); "" to serve it.
  std::string UntrustedImageText(ImageRequestReader& image) const;

  FormView& view_;
  PortSource ports_;
  ImageTrust trust_;
  ImageSelection image_;
  std::string portPath_;
  std::uint64_t linesHandled_ = 0;
  Task timerTick_;
  // Declared last: the session (and with it the receiver) goes first.
  std::optional<UpdateSession> session_;
};

}  // namespace vexor

// UpdateSession: the host's side of one update, written once for the window, the flasher, the
// benchmarks and the tests. It owns the device line handler (Obrab), the open port with its
// receiver, and the polls; it hands every device line to Obrab on its owner's thread, reports a
// lost port once, and tells its owner what each line did.
//
// From the choice of a port on:
//   step 2  "Searching device to NAME", the pie, a poll every 1500 ms (the pie turns by a
//           twentieth with each, its colours swapping each time it comes round);
//   lines   each line the receiver assembles goes to the owner's thread, is reported
//           (onDeviceLine: the window logs it), then handled by Obrab, whose result is reported
//           (onLineHandled); the first block request stops the polls for good;
//   loss    a hang-up, a read or a write error: the receiver and the polls stop, onPortLost once.
//
// Threads: every call but CancelWrites on the owner's thread, the one that runs the loop's tasks
// and ticks; so do the callbacks. The receiver only posts to the loop. Destroy the session on
// the owner's thread too: the receiver is stopped first, and a task still queued for a session
// that is gone does nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Display.h"
#include "LineHandler.h"
#include "PortLink.h"
#include "SessionLoop.h"

namespace vexor {

struct SessionSettings {
  std::string imageFileName;  // the file whose appended image is served
  std::chrono::milliseconds pollInterval{1500};
  bool pollAtOnce = false;  // one poll as soon as the port is open, before the first interval
  LocalClock clock = SystemLocalNow;
  // How the port is opened: OpenSerialLink (SerialLink.h) for the real one. Must be set before
  // a port is chosen; the session itself knows no port implementation.
  PortOpener openPort;
  ImageCheck imageCheck;  // asked at the first block request (LineHandler); empty: none
};

// What the owner hears, on its own thread. Every member may be empty.
struct SessionEvents {
  // A device line, before Obrab handles it.
  std::function<void(const std::string& line)> onDeviceLine;
  // Whether Obrab may handle a device line, asked after onDeviceLine; a line refused is dropped
  // (no onLineHandled). Empty: every line is handled.
  std::function<bool(const std::string& line)> mayHandle;
  // What Obrab did with a device line.
  std::function<void(const std::string& line, const LineResult& result)> onLineHandled;
  // The port was lost (hang-up, read or write error); the session has stopped its receiver and
  // its polls. Once per port.
  std::function<void(const serial::PortError& error)> onPortLost;
};

class UpdateSession {
 public:
  // The line handler is ready at once (Obrab works before a port is chosen: its frames go
  // nowhere). display and loop must outlive the session.
  UpdateSession(Display& display, SessionLoop& loop, SessionSettings settings,
                SessionEvents events = {});
  ~UpdateSession();
  UpdateSession(const UpdateSession&) = delete;
  UpdateSession& operator=(const UpdateSession&) = delete;

  // Step 1: "Select COM port" (with ": " + portName when one is named), "UpLoad step 1 of 4",
  // no gauge. A port choice that fails comes back here by itself.
  void ShowPortChoice(std::string_view portName = {});

  // The operator chose a port: "Searching device to " + portName, then the port is opened at
  // devicePath and its receiver started, the pie shown, the polls started, "UpLoad step 2 of 4".
  // False, with *error naming the port and the system's reason, when it cannot be opened; the
  // display is then back at step 1 (ShowPortChoice) for another choice. A port is chosen once:
  // false (no error, no display change) if one is open.
  bool ChoosePort(const std::string& portName, const std::string& devicePath,
                  serial::PortError* error);

  // A device line as the receiver assembled it: reported, handled, its result reported. The
  // receiver's lines come here through the loop; a window may also call it itself.
  LineResult DeliverLine(const std::string& line);

  // A line handed to Obrab directly, as if the device had sent it, and not reported as a device
  // line (the Test button); its result is still reported.
  LineResult HandleLine(std::string_view line);

  // One poll, and the pie turns: what each tick of the poll timer does.
  void Poll();
  // The ask byte, to a device in test mode.
  void Ask();

  // Stops the receiver and the polls and closes the port (the program is ending, or its owner
  // gives up on the device). Lines still queued are dropped.
  void ClosePort();

  // Any thread: a write stuck on a device that takes no data gives up now, and nothing more is
  // sent on this port (nor on one opened later). Not reported as a loss.
  void CancelWrites();

  bool PortOpen() const { return link_ != nullptr; }
  bool Polling() const { return polling_; }
  bool PortLost() const { return lost_; }
  std::int32_t ImageTotal() const { return handler_.ImageTotal(); }

 private:
  // The handler's sink: messages go to the open port, or nowhere before one is chosen.
  class Sink : public ByteSink {
   public:
    explicit Sink(UpdateSession& session) : session_(session) {}
    void Write(std::span<const std::uint8_t> bytes) override;

   private:
    UpdateSession& session_;
  };

  void StartPolls();
  void StopPolls();
  void StopReceiving(PortLink& link);
  void TurnPie();
  void OnPortLost(const serial::PortError& error);
  LineResult Handle(const std::string& line, bool fromDevice);

  Display& display_;
  SessionLoop& loop_;
  SessionSettings settings_;
  SessionEvents events_;
  Sink sink_{*this};
  LineHandler handler_;
  bool polling_ = false;
  bool lost_ = false;
  // The pie's own state: where it stands and its colours, kept across polls.
  std::int32_t pieProgress_ = 0;
  Rgb pieFore_ = kRed;
  Rgb pieBack_ = kLime;
  // Guards link_ against CancelWrites from another thread; never held while writing.
  mutable std::mutex linkMutex_;
  std::unique_ptr<PortLink> link_;
  // Whether the open port's receiver is wanted: cleared before it is stopped, so a loop making
  // it wait for room lets it go (SessionLoop::PostLine).
  std::shared_ptr<std::atomic<bool>> receiving_;
  bool cancelled_ = false;
  // Tasks queued for a session that is gone find it expired and do nothing.
  std::shared_ptr<UpdateSession*> self_ = std::make_shared<UpdateSession*>(this);
};

}  // namespace vexor

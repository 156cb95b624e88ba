// The station window's behaviour, written once for both station windows (Qt on Linux, native on
// Windows): the station file and the image, the operator, the fixture's tiles and the header,
// the devices as they come and go, each slot's update, the records, the binding step and a
// clean close. Each window is a StationView: it draws what it is given and brings the
// operator's wishes; no toolkit and no system call here, so each behaviour is tested once with
// a fake view.
//
// The station's running part (the watcher, the scans, the records pause, each port's update and
// its end, the stop) is the line station's own core (StationCore.h), shared with vexor-flash
// --watch; the controller is its host and turns what it sees into slots, tiles and a header.
// The core's events come to the UI thread through the view's PostTask.
//
// Texts between controller and view are UTF-8. UI thread only, unless said otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ImageTrust.h"
#include "PortDiscovery.h"
#include "StationCore.h"
#include "StationSlots.h"

namespace vexor {

// How a tile is coloured: the view maps each role to its colour (idle grey, working blue,
// passed green, failed red). The state is always in the tile's text as well.
enum class TileRole { Idle, Working, Passed, Failed };

struct StationTile {
  std::string label;    // the slot's label, "A1"
  std::string port;     // the port's name as people know it (ttyUSB0, COM7); empty: none
  std::string state;    // "waiting", "searching", "programming", "done", "failed"
  int percent = 0;      // of the image served
  bool showBar = false;  // programming: the bar and its percentage
  std::string percentText;  // "45%" while programming; empty otherwise
  std::string elapsed;  // the attempt's time so far, or its length once ended: "1:05"
  std::string result;   // the last result in words ("updated in 12.4 s", "device error 1 (...)")
  std::string units;    // "3 units"
  TileRole role = TileRole::Idle;

  bool operator==(const StationTile&) const = default;
};

struct StationHeader {
  std::string title;         // the station file's title
  std::string image;         // the image's description and the first digits of its SHA-256
  std::string workOrder;     // "work order WO-1187"; empty: none
  std::string operatorName;  // "operator Ann"
  std::string counts;        // "passed 3 · failed 1 · total 4"
  std::string yield;         // "first-pass yield 75%"; "first-pass yield -" before any unit
  std::string rate;          // "12.0 units/h"; "- units/h" before one has passed
  std::string left;          // "497 left", "quantity reached", or empty without a plan
  bool quantityReached = false;

  bool operator==(const StationHeader&) const = default;
};

class StationView {
 public:
  using Task = std::function<void()>;
  virtual ~StationView() = default;

  virtual void ShowHeader(const StationHeader& header) = 0;
  // Called for every tile at Open, then whenever one changes.
  virtual void ShowTile(std::size_t index, const StationTile& tile) = 0;
  // Any thread: task runs later on the UI thread; dropped if the window is gone.
  virtual void PostTask(Task task) = 0;
  // StationController::Tick every interval until stopped (the elapsed times, the rate).
  virtual void StartTicker(std::chrono::milliseconds interval) = 0;
  virtual void StopTicker() = 0;
  // After Close(): every update has ended and its record is written; the window may go.
  virtual void Closed() = 0;
};

// One slot's update as the controller starts it. The real one runs the flasher's update on the
// port and writes the record; tests play their own.
struct SlotJob {
  std::size_t slot = 0;
  std::string label;
  std::string port;     // device path
  std::string usbPath;  // empty: unknown
};
// How it ended: `passed`, and the `result` in words as the flasher's outcome line gives it.
using SlotEnd = station::UpdateEnd;
// Any thread; the controller takes them over to the UI thread.
struct SlotCallbacks {
  std::function<void(int percent)> progress;  // the first request, then the share served
  std::function<void(const SlotEnd& end)> finished;  // last; the record is written by then
};
class SlotUpdate {
 public:
  virtual ~SlotUpdate() = default;  // the update has ended, or is stopped and waited for
  // Any thread: ends the update soon; finished still comes (interrupted).
  virtual void Stop() = 0;
};
using SlotStarter =
    std::function<std::unique_ptr<SlotUpdate>(const SlotJob& job, SlotCallbacks callbacks)>;

class StationController : private station::StationHost {
 public:
  using Now = std::function<station::Clock::time_point()>;

  // The view must outlive the controller.
  explicit StationController(StationView& view, Now now = station::Clock::now);
  ~StationController() override;
  StationController(const StationController&) = delete;
  StationController& operator=(const StationController&) = delete;

  // The keys built into the program (BuiltInTrust.h, a one-file station's): with any, only
  // images they (or the station file's keys) signed are served. Before Open.
  void TrustBuiltIn(ImageTrust keys);

  // Reads the station file and checks its image (the file's, else the one appended to
  // `ownExecutable`) and its records file; then shows the header and the tiles. Returns the
  // fault for a box (the window ends after it), or "" when the station is ready. With trust
  // configured (the station file's trust and expect_sha256, VEXOR_TRUSTED_KEYS, the built-in
  // keys), an image it refuses is such a fault, with a record saying `untrusted`; no device that
  // appears after it is updated.
  std::string Open(const std::string& stationFile, const std::string& ownExecutable);
  // The operator's name, asked at start; in every record from now on.
  void SetOperator(std::string name);

  // Starts watching the ports (the system's, the station file's list, or VEXOR_PORTS) and
  // updating the devices that appear. Returns "" or why the ports cannot be watched.
  std::string StartWatching();
  // Instead of StartWatching, for tests: the updates are started by `starter`, and the devices'
  // comings and goings are told through DeviceAppeared/DeviceRemoved.
  void UseStarter(SlotStarter starter);
  void DeviceAppeared(const station::Arrival& device);
  void DeviceRemoved(const std::string& port);

  // The binding step: each device plugged in binds the next unbound slot; EndBinding saves the
  // places into the station file (comments and layout kept). Returns "" or the fault.
  void StartBinding();
  std::string EndBinding();
  bool Binding() const;

  void Tick();

  // Whether any slot's update runs: closing then asks the operator first.
  bool Working() const;
  // Stops watching, stops every running update (each gets its record); Closed() comes once all
  // have ended (at once when none runs).
  void Close();

  const std::vector<StationTile>& Tiles() const { return tiles_; }
  const StationHeader& Header() const { return header_; }
  const station::StationFile& File() const;
  station::StationCounts Counts() const;

 private:
  struct Runtime;
  std::string Refuse(const std::string& why);

  // station::StationHost: the core's events, on the UI thread.
  void PostTask(Task task) override;
  // A device the core hands over: started in the slot it belongs to, or none.
  std::unique_ptr<station::PortUpdate> Start(const serial::PortInfo& port,
                                             station::UpdateEnded ended) override;
  void Gone(const std::string& path) override;
  void Ended(const std::string& path, const station::UpdateEnd& end) override;
  void Changed() override;
  void Stopped() override;

  std::unique_ptr<SlotUpdate> StartWorker(const SlotJob& job, SlotCallbacks callbacks);
  StationTile TileOf(std::size_t slot) const;
  void OnProgress(std::size_t slot, int percent);
  void ShowAll();
  void ShowSlot(std::size_t slot);
  void ShowHeader();

  StationView& view_;
  Now now_;
  std::vector<StationTile> tiles_;
  StationHeader header_;
  std::unique_ptr<Runtime> runtime_;  // last: its core, with the updates and the watcher, goes first
};

}  // namespace vexor

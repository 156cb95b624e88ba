#include "StationController.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "AttemptRecord.h"
#include "CheckedImage.h"
#include "ExitCodes.h"
#include "HostName.h"
#include "PortDiscovery.h"
#include "PortScan.h"
#include "PortWatcher.h"
#include "PortWorker.h"
#include "Printer.h"
#include "RecordSink.h"
#include "StationPorts.h"
#include "StationTrust.h"
#include "TerminalText.h"
#include "TextCodec.h"
#include "WorkerSettings.h"

namespace vexor {
namespace {

using station::Clock;
using station::Slot;
using station::SlotState;

// The elapsed times move on the tiles, and ports that could not be opened yet are tried again.
constexpr std::chrono::milliseconds kTickEvery{500};
// How many hex digits of the image's SHA-256 the header shows: enough to tell releases apart.
constexpr std::size_t kShaDigits = 12;

TileRole RoleOf(SlotState state) {
  switch (state) {
    case SlotState::Searching:
    case SlotState::Programming:
      return TileRole::Working;
    case SlotState::Done:
      return TileRole::Passed;
    case SlotState::Failed:
      return TileRole::Failed;
    case SlotState::Waiting:
      break;
  }
  return TileRole::Idle;
}

std::string UnitsText(int units) {
  return std::to_string(units) + (units == 1 ? " unit" : " units");
}

std::string PercentText(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", share * 100);
  return text;
}

station::PortFilter FilterOf(const station::StationFile& file) {
  station::PortFilter filter;
  for (const std::string& id : file.usb) filter.ids.push_back(*station::ParseUsbId(id));
  filter.serials = file.serials;
  return filter;
}

// The flasher's update of one port, its record completed with the station's fields.
class WorkerUpdate : public SlotUpdate {
 public:
  WorkerUpdate(flash::WorkerSettings settings, flash::Printer& printer, SlotCallbacks callbacks)
      : callbacks_(std::move(callbacks)) {
    std::lock_guard lock(mutex_);
    worker_ = std::make_unique<flash::PortWorker>(std::move(settings), printer, [this] {
      std::lock_guard ended(mutex_);
      const std::string& text = worker_->OutcomeText();
      callbacks_.finished({worker_->Status() == flash::exit_code::kOk,
                           text.empty() ? worker_->FailureText() : text});
    });
  }
  ~WorkerUpdate() override { worker_.reset(); }  // stops and joins it first
  void Stop() override { worker_->Stop(flash::exit_code::kInterrupted); }

 private:
  SlotCallbacks callbacks_;
  std::mutex mutex_;  // worker_ is set before its end is read
  std::unique_ptr<flash::PortWorker> worker_;
};

bool Openable(const serial::PortInfo& port) {
  return serial::ProbePort(port.devicePath);
}

}  // namespace

struct StationController::Runtime {
  station::StationFile file;
  std::shared_ptr<const CheckedImage> image;
  std::shared_ptr<ImageChecker> images;
  ImageTrust builtInTrust;
  flash::Printer printer{nullptr, nullptr, {}};
  std::unique_ptr<flash::RecordSink> records;
  std::optional<station::StationSlots> slots;
  station::StationPorts ports;
  std::optional<station::PortScan> scan;
  std::string operatorName;
  std::string stationName = HostName();
  SlotStarter starter;
  std::map<std::size_t, std::unique_ptr<SlotUpdate>> updates;  // running, by slot
  bool closing = false;
  bool closed = false;
  // Tasks posted from other threads run only while the controller is there.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::unique_ptr<serial::PortWatcher> watcher;  // last: stops first
};

StationController::StationController(StationView& view, Now now)
    : view_(view), now_(std::move(now)), runtime_(std::make_unique<Runtime>()) {}

StationController::~StationController() {
  runtime_->watcher.reset();
  for (auto& [slot, update] : runtime_->updates) update->Stop();
  runtime_->updates.clear();  // each waited for
}

const station::StationFile& StationController::File() const {
  return runtime_->file;
}

std::string StationController::Open(const std::string& stationFile,
                                    const std::string& ownExecutable) {
  Runtime& rt = *runtime_;
  try {
    rt.file = station::ReadStationFile(stationFile);
  } catch (const station::StationFileError& error) {
    return error.what();
  }
  const std::string imagePath = rt.file.image.value_or(ownExecutable);
  try {
    rt.image = std::make_shared<const CheckedImage>(CheckImage(imagePath));
  } catch (const std::exception& error) {
    std::string text = error.what();
    if (!rt.file.image) {
      text += " (name the image in " + stationFile +
              " with image = \"FILE\", or make a one-file station with vexor-pack --base "
              "vexor-station)";
    }
    return text;
  }
  // Trust comes from outside the image; each version of it met later is checked again.
  TrustCheck trust;
  try {
    ImageTrust configured =
        flash::LoadTrust(rt.file.trust, "trust in " + stationFile, rt.file.expectSha256);
    if (rt.builtInTrust.signerChecked) configured.Trust(rt.builtInTrust.keys);
    trust = flash::TrustCheckOf(configured);
    if (trust) trust(rt.image);
  } catch (const UntrustedImage& refused) {
    return Refuse(refused.what());
  }
  rt.images = std::make_shared<ImageChecker>(rt.image, std::move(trust));
  rt.records = std::make_unique<flash::RecordSink>(rt.file.records, false, rt.printer);
  if (std::string error = rt.records->CheckReport(); !error.empty()) return error;
  rt.slots.emplace(rt.file.slots, rt.file.quantity);
  tiles_.assign(rt.file.slots.size(), {});
  for (std::size_t i = 0; i < tiles_.size(); ++i) tiles_[i].label = "?";  // all shown below
  ShowAll();
  return "";
}

void StationController::TrustBuiltIn(ImageTrust keys) {
  runtime_->builtInTrust = std::move(keys);
}

// The image refused before any device is touched: the flasher's record of it (no port, since
// none was taken), and the fault for the window's box.
std::string StationController::Refuse(const std::string& why) {
  Runtime& rt = *runtime_;
  std::string fault = why + "; no device was touched";
  flash::RecordSink records(rt.file.records, false, rt.printer);
  if (!records.Wanted()) return fault;
  if (std::string error = records.CheckReport(); !error.empty()) return fault + "; " + error;
  flash::UpdateRecord record = flash::RefusedRecord(rt.stationName, "", *rt.image, why);
  if (!rt.file.workOrder.empty()) record.workOrder = rt.file.workOrder;
  records.Take(record);
  if (records.Finish() != flash::exit_code::kOk) {
    fault += "; its record could not be written to " + records.ReportPath();
  }
  return fault;
}

void StationController::SetOperator(std::string name) {
  runtime_->operatorName = std::move(name);
  ShowHeader();
}

void StationController::UseStarter(SlotStarter starter) {
  runtime_->starter = std::move(starter);
}

std::string StationController::StartWatching() {
  Runtime& rt = *runtime_;
  rt.scan.emplace(FilterOf(rt.file), station::StationPortList(rt.file.ports), [&rt] {
    return rt.watcher ? rt.watcher->TakeNamesComeAndGone() : std::vector<std::string>{};
  });
  std::weak_ptr<bool> alive = rt.alive;
  rt.watcher = std::make_unique<serial::PortWatcher>(rt.scan->WatchPlan(), [this, alive] {
    view_.PostTask([this, alive] {
      if (alive.lock()) Rescan();
    });
  });
  if (!rt.watcher->Error().empty()) {
    std::string error = "cannot watch for ports: " + rt.watcher->Error();
    rt.watcher.reset();
    return error;
  }
  view_.StartTicker(kTickEvery);
  Rescan();
  return "";
}

void StationController::Rescan() {
  Runtime& rt = *runtime_;
  if (!rt.scan || rt.closing) return;
  const station::StationPorts::Changes changes = rt.scan->Scan(rt.ports, Openable);
  for (const std::string& path : changes.gone) rt.slots->Removed(path);
  for (const serial::PortInfo& port : changes.start) ArriveOrLeave(port);
  ShowAll();
}

void StationController::ArriveOrLeave(const serial::PortInfo& port) {
  if (!Arrive({port.devicePath, port.usbPath, port.serialNumber})) {
    // Not this station's to update now: left alone until it is taken out and in again.
    runtime_->ports.Finished(port.devicePath, false);
  }
}

void StationController::DeviceAppeared(const station::Arrival& device) {
  Arrive(device);
  ShowAll();
}

bool StationController::Arrive(const station::Arrival& device) {
  Runtime& rt = *runtime_;
  // Not open, or its image refused: no device is updated.
  if (rt.closing || !rt.slots) return false;
  // A line that goes on updating units nobody can account for is worse than one that waits:
  // while a record waits to be written, no new unit starts.
  if (rt.records && !rt.records->RetryHeld()) return false;
  const std::optional<std::size_t> slot = rt.slots->Arrived(device, now_());
  if (!slot) return false;
  StartSlot(*slot, device);
  return true;
}

void StationController::DeviceRemoved(const std::string& port) {
  if (!runtime_->slots) return;
  runtime_->slots->Removed(port);
  ShowAll();
}

void StationController::StartSlot(std::size_t slot, const station::Arrival& device) {
  Runtime& rt = *runtime_;
  const SlotJob job{slot, rt.slots->Slots()[slot].label, device.port, device.usbPath};
  std::weak_ptr<bool> alive = rt.alive;
  SlotCallbacks callbacks{
      [this, alive, slot](int percent) {
        view_.PostTask([this, alive, slot, percent] {
          if (alive.lock()) OnProgress(slot, percent);
        });
      },
      [this, alive, slot](const SlotEnd& end) {
        view_.PostTask([this, alive, slot, end] {
          if (alive.lock()) OnFinished(slot, end);
        });
      }};
  rt.updates[slot] = rt.starter ? rt.starter(job, std::move(callbacks))
                                : StartWorker(job, std::move(callbacks));
}

std::unique_ptr<SlotUpdate> StationController::StartWorker(const SlotJob& job,
                                                           SlotCallbacks callbacks) {
  Runtime& rt = *runtime_;
  flash::WorkerSettings settings;
  settings.devicePath = job.port;
  settings.images = rt.images;
  settings.station = rt.stationName;
  settings.story = false;
  settings.onProgress = callbacks.progress;
  // Every attempt's record, with who made it, where and for which order.
  settings.onRecord = [records = rt.records.get(),
                       workOrder = rt.file.workOrder.empty()
                                       ? std::nullopt
                                       : std::optional<std::string>(rt.file.workOrder),
                       operatorName = rt.operatorName, job](const flash::UpdateRecord& made) {
    flash::UpdateRecord record = made;
    record.workOrder = workOrder;
    record.operatorName = operatorName;
    record.slot = job.label;
    if (!job.usbPath.empty()) record.usbPath = job.usbPath;
    if (records->Wanted()) records->Take(record);
  };
  return std::make_unique<WorkerUpdate>(std::move(settings), rt.printer, std::move(callbacks));
}

void StationController::OnProgress(std::size_t slot, int percent) {
  runtime_->slots->Progress(slot, percent);
  ShowSlot(slot);
}

void StationController::OnFinished(std::size_t slot, const SlotEnd& end) {
  Runtime& rt = *runtime_;
  const std::string port = rt.slots->Slots()[slot].port;
  // A device that went while its update ran (no scan will say so now): its result stays shown,
  // and the slot takes the next unit.
  if (rt.ports.Finished(port, end.passed)) rt.slots->Removed(port);
  rt.slots->Finished(slot, end.passed, end.result, now_());
  rt.updates.erase(slot);  // its thread has ended: joined at once
  ShowAll();
  CheckClosed();
}

void StationController::StartBinding() {
  runtime_->slots->StartBinding();
  ShowAll();
}

std::string StationController::EndBinding() {
  Runtime& rt = *runtime_;
  const std::vector<std::string> places = rt.slots->EndBinding();
  try {
    station::SaveBindings(rt.file.path, places);
  } catch (const station::StationFileError& error) {
    return error.what();
  }
  for (std::size_t i = 0; i < places.size(); ++i) rt.file.slots[i].usbPath = places[i];
  ShowAll();
  return "";
}

bool StationController::Binding() const {
  return runtime_->slots && runtime_->slots->Binding();
}

void StationController::Tick() {
  Runtime& rt = *runtime_;
  if (rt.scan && !rt.closing && rt.ports.AnyWaiting()) {
    for (const serial::PortInfo& port : rt.ports.RetryWaiting(Openable)) ArriveOrLeave(port);
  }
  ShowAll();
}

bool StationController::Working() const {
  return !runtime_->updates.empty();
}

void StationController::Close() {
  Runtime& rt = *runtime_;
  if (rt.closing) return;
  rt.closing = true;
  rt.watcher.reset();
  for (auto& [slot, update] : rt.updates) update->Stop();
  CheckClosed();
}

void StationController::CheckClosed() {
  Runtime& rt = *runtime_;
  if (!rt.closing || rt.closed || !rt.updates.empty()) return;
  rt.closed = true;
  view_.StopTicker();
  if (rt.records) rt.records->Finish();
  view_.Closed();
}

station::StationCounts StationController::Counts() const {
  return runtime_->slots->Counts(now_());
}

StationTile StationController::TileOf(std::size_t index) const {
  const Slot& slot = runtime_->slots->Slots()[index];
  StationTile tile;
  tile.label = slot.label;
  tile.port = slot.port.empty() ? "" : flash::PortDisplayName(slot.port);
  tile.state = station::SlotStateText(slot.state);
  tile.role = RoleOf(slot.state);
  if (slot.state == SlotState::Programming) {
    tile.showBar = true;
    tile.percent = slot.percent;
    tile.percentText = std::to_string(slot.percent) + "%";
  }
  if (slot.started && slot.state != SlotState::Waiting) {
    const Clock::time_point end = slot.ended.value_or(now_());
    tile.elapsed =
        flash::FormatDuration(std::chrono::duration<double>(end - *slot.started).count());
  }
  tile.result = slot.result;
  if (Binding()) {
    tile.result = slot.usbPath.empty() ? "plug a device into this position to bind it"
                                       : "bound to USB " + slot.usbPath;
  }
  tile.units = UnitsText(slot.units);
  return tile;
}

void StationController::ShowSlot(std::size_t index) {
  StationTile tile = TileOf(index);
  if (tile == tiles_[index]) return;
  tiles_[index] = std::move(tile);
  view_.ShowTile(index, tiles_[index]);
}

void StationController::ShowAll() {
  for (std::size_t i = 0; i < tiles_.size(); ++i) ShowSlot(i);
  ShowHeader();
}

void StationController::ShowHeader() {
  const Runtime& rt = *runtime_;
  if (!rt.slots) return;
  const station::StationCounts counts = rt.slots->Counts(now_());
  StationHeader header;
  header.title = rt.file.title;
  header.image = DecodeCp1251(rt.image->info.description) + "  SHA-256 " +
                 rt.image->regionSha256.substr(0, kShaDigits);
  header.workOrder = rt.file.workOrder.empty() ? "" : "work order " + rt.file.workOrder;
  header.operatorName = "operator " + (rt.operatorName.empty() ? "-" : rt.operatorName);
  header.counts = "passed " + std::to_string(counts.passed) + " · failed " +
                  std::to_string(counts.failed) + " · total " + std::to_string(counts.total);
  header.yield = "first-pass yield " +
                 (counts.firstPassYield ? PercentText(*counts.firstPassYield) : std::string("-"));
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", counts.unitsPerHour.value_or(0));
  header.rate = (counts.unitsPerHour ? std::string(rate) : std::string("-")) + " units/h";
  if (counts.left) {
    header.left = counts.quantityReached ? "quantity reached" : std::to_string(*counts.left) + " left";
  }
  header.quantityReached = counts.quantityReached;
  if (header == header_) return;
  header_ = std::move(header);
  view_.ShowHeader(header_);
}

}  // namespace vexor

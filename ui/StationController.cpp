/*
 * Runs a station window: it opens a station file and its image, gives each arriving port a slot,
 * has an update run there, and turns the slots' state into tiles and a header. Open has to succeed
 * before StartWatching, because the image, the record sink and the slots come from it. From then
 * on the core drives the work by calling Start, Gone, Ended and Changed on this host, while the
 * view is sent finished texts. State is shared through Runtime, and progress from the updates'
 * threads enters it by way of the view's task queue. Closing takes two steps: Close asks the core
 * to stop, and Stopped finishes the records and lets the view go.
 */
#include "StationController.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>

#include "AttemptRecord.h"
#include "CheckedImage.h"
#include "DeadlineScheduler.h"
#include "ExitCodes.h"
#include "HostName.h"
#include "PortDiscovery.h"
#include "Printer.h"
#include "RecordSink.h"
#include "StationTrust.h"
#include "TerminalText.h"
#include "TextCodec.h"
#include "WorkerSettings.h"
#include "WorkerUpdate.h"

namespace vexor {
namespace {

using station::Clock;
using station::Slot;
using station::SlotState;

// The elapsed times move on the tiles, and ports that could not be opened yet are tried again.
constexpr std::chrono::milliseconds kTickEvery{500};
// How many hex digits of the image's SHA-256 the header shows: enough to tell releases apart.
constexpr std::size_t kShaDigits = 12;

// Waiting leaves the switch by a break instead of a default label, so a compiler that checks enum
// switches can point out a state added later and not handled here.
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

// share is a fraction, not a percentage, and is rounded to a whole number: 0.954 gives "95%" and
// 0.996 gives "100%".
std::string PercentText(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", share * 100);
  return text;
}

station::PortFilter FilterOf(const station::StationFile& file) {
  station::PortFilter filter;
  // The parse result is dereferenced without a test, so file.usb must hold nothing but ids that
  // parse.
  for (const std::string& id : file.usb) filter.ids.push_back(*station::ParseUsbId(id));
  filter.serials = file.serials;
  return filter;
}

// A slot's update as the station's core holds it: the window stops every update alike.
class CoreUpdate : public station::PortUpdate {
 public:
  explicit CoreUpdate(std::unique_ptr<SlotUpdate> update) : update_(std::move(update)) {}
  // The status is dropped because SlotUpdate has no use for one; WorkerSlotUpdate supplies the
  // interrupted exit code itself.
  void Stop(std::optional<int> /*status*/) override { update_->Stop(); }

 private:
  std::unique_ptr<SlotUpdate> update_;
};

// The flasher's update of one port, its record completed with the station's fields.
class WorkerSlotUpdate : public SlotUpdate {
 public:
  // Takes just the finished callback from callbacks; the progress callback must already be in
  // settings.onProgress, where StartWorker puts it.
  WorkerSlotUpdate(flash::WorkerSettings settings, flash::Printer& printer,
                   flash::DeadlineScheduler& scheduler, SlotCallbacks callbacks)
      : update_(std::move(settings), printer, scheduler, std::move(callbacks.finished)) {}
  void Stop() override { update_.Stop(flash::exit_code::kInterrupted); }

 private:
  flash::WorkerUpdate update_;
};

}  // namespace

// Members go in reverse order of declaration, so the slots, the records and the images are still
// there while the core winds down. image, images, records and slots stay empty until Open fills
// them, with slots last: an empty slots means the station is not open.
struct StationController::Runtime {
  station::StationFile file;
  std::shared_ptr<const CheckedImage> image;
  std::shared_ptr<ImageChecker> images;
  ImageTrust builtInTrust;
  flash::Printer printer{nullptr, nullptr, {}};
  std::unique_ptr<flash::RecordSink> records;
  std::optional<station::StationSlots> slots;
  std::string operatorName;
  std::string stationName = HostName();
  SlotStarter starter;
  std::map<std::string, std::size_t> slotOf;  // the slot of each running update, by port
  // Progress posted from the updates' threads is shown only while the controller is there.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // The slots' updates run here; it goes after the core, which waits for every update.
  flash::DeadlineScheduler scheduler;
  std::optional<station::StationCore> core;  // last: stops its watcher and updates first
};

StationController::StationController(StationView& view, Now now)
    : view_(view), now_(std::move(now)), runtime_(std::make_unique<Runtime>()) {
  Runtime& rt = *runtime_;
  // The core is made with a callback that holds a reference to Runtime; that stays good because
  // Runtime lives on the heap and is not replaced. Without a record sink the callback answers
  // true, so nothing is held back before Open.
  rt.core.emplace(static_cast<station::StationHost&>(*this),
                  [&rt] { return !rt.records || rt.records->RetryHeld(); });
}

StationController::~StationController() {
  runtime_->core.reset();  // every update stopped and waited for while this host is whole
}

const station::StationFile& StationController::File() const {
  return runtime_->file;
}

// Returns "" on success, otherwise the text to show the operator. The steps run from file to image
// to trust to report, and the slots are made last, so a failure on a first opening leaves Start
// refusing ports.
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
    // The hint is added when the station file names no image, since the program's own executable
    // was tried instead.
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
    // The built-in keys go into the same ImageTrust that LoadTrust made, so one check covers both
    // sources.
    if (rt.builtInTrust.signerChecked) configured.Trust(rt.builtInTrust.keys);
    trust = flash::TrustCheckOf(configured);
    // Must run before trust is moved into the ImageChecker below. An empty check means no trust
    // was set up, and the image is taken as it is.
    if (trust) trust(rt.image);
  } catch (const UntrustedImage& refused) {
    return Refuse(refused.what());
  }
  rt.images = std::make_shared<ImageChecker>(rt.image, std::move(trust));
  rt.records = std::make_unique<flash::RecordSink>(rt.file.records, false, rt.printer);
  if (std::string error = rt.records->CheckReport(); !error.empty()) return error;
  rt.slots.emplace(rt.file.slots, rt.file.quantity);
  tiles_.assign(rt.file.slots.size(), {});
  // ShowSlot skips a tile equal to the one held here; the placeholder label keeps the first
  // ShowAll from being filtered out.
  for (std::size_t i = 0; i < tiles_.size(); ++i) tiles_[i].label = "?";  // all shown below
  ShowAll();
  return "";
}

// Call before Open, which is where these keys are read.
void StationController::TrustBuiltIn(ImageTrust keys) {
  runtime_->builtInTrust = std::move(keys);
}

// The image refused before any device is touched: the flasher's record of it (no port, since
// none was taken), and the fault for the window's box.
std::string StationController::Refuse(const std::string& why) {
  Runtime& rt = *runtime_;
  std::string fault = why + "; no device was touched";
  // A sink of its own, because rt.records is made after the trust check has passed.
  flash::RecordSink records(rt.file.records, false, rt.printer);
  if (!records.Wanted()) return fault;
  if (std::string error = records.CheckReport(); !error.empty()) return fault + "; " + error;
  flash::UpdateRecord record = flash::RefusedRecord(rt.stationName, "", *rt.image, why);
  if (!rt.file.workOrder.empty()) record.workOrder = rt.file.workOrder;
  records.Take(record);
  // Finish comes after Take, and its result decides whether the fault also has to tell of an
  // unwritten record.
  if (records.Finish() != flash::exit_code::kOk) {
    fault += "; its record could not be written to " + records.ReportPath();
  }
  return fault;
}

// Updates already running keep the name they were started with, as StartWorker copies it into the
// record callback.
void StationController::SetOperator(std::string name) {
  runtime_->operatorName = std::move(name);
  ShowHeader();
}

// A starter replaces StartWorker altogether, including its completion and storing of records, so
// it must see to those itself.
void StationController::UseStarter(SlotStarter starter) {
  runtime_->starter = std::move(starter);
}

std::string StationController::StartWatching() {
  const station::StationFile& file = runtime_->file;
  // Watching is set up first: if it fails, no ticker runs and no port has been scanned.
  const std::string error =
      runtime_->core->Watch(FilterOf(file), station::StationPortList(file.ports));
  if (!error.empty()) return "cannot watch for ports: " + error;
  view_.StartTicker(kTickEvery);
  runtime_->core->Scan();
  return "";
}

void StationController::PostTask(Task task) {
  view_.PostTask(std::move(task));
}

void StationController::DeviceAppeared(const station::Arrival& device) {
  serial::PortInfo port;
  port.devicePath = device.port;
  port.usbPath = device.usbPath;
  port.serialNumber = device.serial;
  runtime_->core->Offer(port);
  ShowAll();
}

// Removals may be reported before the station is open, hence the test; Gone does the same work for
// the core but leaves the redraw to Changed or the next Tick.
void StationController::DeviceRemoved(const std::string& port) {
  if (!runtime_->slots) return;
  runtime_->slots->Removed(port);
  ShowAll();
}

// A null result means no update runs on this port: the station is not open, or no slot took the
// device.
std::unique_ptr<station::PortUpdate> StationController::Start(const serial::PortInfo& port,
                                                              station::UpdateEnded ended) {
  Runtime& rt = *runtime_;
  // Not open, or its image refused: no device is updated.
  if (!rt.slots) return nullptr;
  const station::Arrival device{port.devicePath, port.usbPath, port.serialNumber};
  const std::optional<std::size_t> slot = rt.slots->Arrived(device, now_());
  if (!slot) return nullptr;
  const SlotJob job{*slot, rt.slots->Slots()[*slot].label, device.port, device.usbPath};
  // Called on an update's thread, so it touches no slot and just posts. The weak pointer is tested
  // inside the posted task, before this is used, because the task may come up after the controller
  // has gone; that relies on the controller being destroyed on the thread that runs those tasks.
  SlotCallbacks callbacks{[this, alive = std::weak_ptr<bool>(rt.alive), at = *slot](int percent) {
                            view_.PostTask([this, alive, at, percent] {
                              if (alive.lock()) OnProgress(at, percent);
                            });
                          },
                          std::move(ended)};
  std::unique_ptr<SlotUpdate> update =
      rt.starter ? rt.starter(job, std::move(callbacks)) : StartWorker(job, std::move(callbacks));
  // Ended gets a path and no slot number, so it looks here. Without this entry it would return
  // early and the slot would not be marked finished.
  rt.slotOf[device.port] = *slot;
  return std::make_unique<CoreUpdate>(std::move(update));
}

void StationController::Gone(const std::string& path) {
  runtime_->slots->Removed(path);
}

// A device that went while its update ran was told Gone just before: its result stays shown,
// and the slot takes the next unit.
void StationController::Ended(const std::string& path, const station::UpdateEnd& end) {
  Runtime& rt = *runtime_;
  const auto it = rt.slotOf.find(path);
  if (it == rt.slotOf.end()) return;
  rt.slots->Finished(it->second, end.passed, end.result, now_());
  // Erased so that a later update on the same path starts with its own entry, and a repeated end
  // is ignored.
  rt.slotOf.erase(it);
}

void StationController::Changed() {
  ShowAll();
}

std::unique_ptr<SlotUpdate> StationController::StartWorker(const SlotJob& job,
                                                           SlotCallbacks callbacks) {
  Runtime& rt = *runtime_;
  flash::WorkerSettings settings;
  settings.devicePath = job.port;
  settings.images = rt.images;
  settings.station = rt.stationName;
  settings.story = false;
  // Copied here because callbacks is moved into the update below.
  settings.onProgress = callbacks.progress;
  // Every attempt's record, with who made it, where and for which order.
  settings.onRecord = [records = rt.records.get(),
                       workOrder = rt.file.workOrder.empty()
                                       ? std::nullopt
                                       : std::optional<std::string>(rt.file.workOrder),
                       operatorName = rt.operatorName, job](const flash::UpdateRecord& made) {
    // The record arrives const, so the station's fields go into a copy. The callback holds a plain
    // pointer to the sink, which Runtime owns and which outlasts the updates.
    flash::UpdateRecord record = made;
    record.workOrder = workOrder;
    record.operatorName = operatorName;
    record.slot = job.label;
    // Without a path from the job, whatever the flasher recorded is kept.
    if (!job.usbPath.empty()) record.usbPath = job.usbPath;
    if (records->Wanted()) records->Take(record);
  };
  return std::make_unique<WorkerSlotUpdate>(std::move(settings), rt.printer, rt.scheduler,
                                            std::move(callbacks));
}

void StationController::OnProgress(std::size_t slot, int percent) {
  runtime_->slots->Progress(slot, percent);
  ShowSlot(slot);
}

void StationController::StartBinding() {
  runtime_->slots->StartBinding();
  ShowAll();
}

// Binding mode is over even when saving fails; the error text is then returned and the bindings in
// rt.file stay as they were.
std::string StationController::EndBinding() {
  Runtime& rt = *runtime_;
  const std::vector<std::string> places = rt.slots->EndBinding();
  try {
    station::SaveBindings(rt.file.path, places);
  } catch (const station::StationFileError& error) {
    return error.what();
  }
  // Copied after the save succeeded, so memory does not run ahead of the file. places is matched
  // to the slots by index.
  for (std::size_t i = 0; i < places.size(); ++i) rt.file.slots[i].usbPath = places[i];
  ShowAll();
  return "";
}

bool StationController::Binding() const {
  return runtime_->slots && runtime_->slots->Binding();
}

void StationController::Tick() {
  runtime_->core->Retry();
  ShowAll();
}

bool StationController::Working() const {
  return runtime_->core->Working();
}

// A repeated Close does nothing while the core is already stopping.
void StationController::Close() {
  if (runtime_->core->Stopping()) return;
  runtime_->core->Stop(flash::exit_code::kInterrupted);
}

void StationController::Stopped() {
  // The ticker stops first so no Tick reaches a stopped core, and the records are finished before
  // the view hears Closed, after which the window may go.
  view_.StopTicker();
  if (runtime_->records) runtime_->records->Finish();
  view_.Closed();
}

// Needs an open station: unlike ShowHeader, it does not test for slots.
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
    // A running slot is measured to now and grows with each Tick; an ended one is fixed. Started
    // at 10:00:00 and ended at 10:01:30, it stays at 90 seconds.
    const Clock::time_point end = slot.ended.value_or(now_());
    tile.elapsed =
        flash::FormatDuration(std::chrono::duration<double>(end - *slot.started).count());
  }
  tile.result = slot.result;
  // While binding, the result line gives way to the position's instruction; the slot's own result
  // is untouched and returns afterwards.
  if (Binding()) {
    tile.result = slot.usbPath.empty() ? "plug a device into this position to bind it"
                                       : "bound to USB " + slot.usbPath;
  }
  tile.units = UnitsText(slot.units);
  return tile;
}

void StationController::ShowSlot(std::size_t index) {
  StationTile tile = TileOf(index);
  // Tick rebuilds the tiles twice a second, so unchanged ones are dropped here to spare the view
  // needless repainting.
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
  // The 0 is a filler for the formatter and is not shown: with no rate yet the header reads "-
  // units/h", while 37.46 reads "37.5 units/h".
  std::snprintf(rate, sizeof rate, "%.1f", counts.unitsPerHour.value_or(0));
  header.rate = (counts.unitsPerHour ? std::string(rate) : std::string("-")) + " units/h";
  // Stays empty when the counts carry no remaining number.
  if (counts.left) {
    header.left = counts.quantityReached ? "quantity reached" : std::to_string(*counts.left) + " left";
  }
  header.quantityReached = counts.quantityReached;
  if (header == header_) return;
  header_ = std::move(header);
  view_.ShowHeader(header_);
}

}  // namespace vexor

#include "StationCore.h"

#include <utility>
#include <vector>

#include "PortDiscovery.h"

namespace vexor::station {
namespace {

// How often a port that could not be opened yet (busy, no permission yet) is tried again.
constexpr std::chrono::milliseconds kRetryPorts{250};
// How often records held by a report that could not be written are tried again.
constexpr std::chrono::seconds kRetryRecords{1};

bool Openable(const serial::PortInfo& port) {
  return serial::ProbePort(port.devicePath);
}

}  // namespace

StationCore::StationCore(StationHost& host, std::function<bool()> recordsWritable)
    : host_(host), recordsWritable_(std::move(recordsWritable)) {}

StationCore::~StationCore() {
  watcher_.reset();
  for (auto& [path, update] : updates_) update->Stop(stopping_);
  updates_.clear();  // each waited for; their ends' tasks find no core and are dropped
}

void StationCore::Post(std::function<void()> task) {
  host_.PostTask([alive = std::weak_ptr<bool>(alive_), task = std::move(task)] {
    if (alive.lock()) task();
  });
}

std::string StationCore::Watch(PortFilter filter, std::optional<std::string> list) {
  scan_.emplace(std::move(filter), std::move(list), [this] {
    return watcher_ ? watcher_->TakeNamesComeAndGone() : std::vector<std::string>{};
  });
  // The watcher's thread: a change is a task like any other. The task is made here, on the
  // host's thread, so the watcher's thread touches nothing of the core.
  auto rescan = [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) Scan();
  };
  auto watcher = std::make_unique<serial::PortWatcher>(
      scan_->WatchPlan(), [&host = host_, rescan] { host.PostTask(rescan); });
  if (!watcher->Error().empty()) {
    scan_.reset();
    return watcher->Error();
  }
  watcher_ = std::move(watcher);
  return "";
}

void StationCore::Scan() {
  if (!scan_ || stopping_ || !RecordsWritable()) return;
  const StationPorts::Changes changes = scan_->Scan(ports_, Openable);
  for (const std::string& path : changes.gone) host_.Gone(path);
  for (const serial::PortInfo& port : changes.refused) host_.Refused(port);
  for (const serial::PortInfo& port : changes.waiting) host_.Waiting(port);
  for (const serial::PortInfo& port : changes.start) StartOrLeave(port);
  host_.Changed();
}

void StationCore::Retry() {
  if (!scan_ || stopping_) return;
  // The list is read again only after records were held (no port was taken in meanwhile);
  // otherwise nothing the station was told of has changed but the waiting ports.
  if (paused_) {
    Scan();
    return;
  }
  if (!ports_.AnyWaiting() || !RecordsWritable()) return;
  for (const serial::PortInfo& port : ports_.RetryWaiting(Openable)) StartOrLeave(port);
  host_.Changed();
}

std::optional<StationCore::Duration> StationCore::RetryIn() const {
  if (paused_) return kRetryRecords;
  if (!stopping_ && ports_.AnyWaiting()) return kRetryPorts;
  return std::nullopt;
}

bool StationCore::Offer(const serial::PortInfo& port) {
  return !stopping_ && RecordsWritable() && StartUpdate(port);
}

void StationCore::StartOrLeave(const serial::PortInfo& port) {
  // Not the host's to update now: left alone until it is taken out and in again.
  if (!StartUpdate(port)) ports_.Finished(port.devicePath, false);
}

bool StationCore::StartUpdate(const serial::PortInfo& port) {
  if (updates_.count(port.devicePath)) return false;
  // The update's thread: its end is a task like any other, made here on the host's thread.
  auto ended = [&host = host_, alive = std::weak_ptr<bool>(alive_), this,
                path = port.devicePath](const UpdateEnd& end) {
    host.PostTask([alive, this, path, end] {
      if (alive.lock()) OnEnded(path, end);
    });
  };
  std::unique_ptr<PortUpdate> update = host_.Start(port, std::move(ended));
  if (!update) return false;
  updates_[port.devicePath] = std::move(update);
  return true;
}

void StationCore::OnEnded(const std::string& path, const UpdateEnd& end) {
  const auto it = updates_.find(path);
  if (it == updates_.end()) return;
  updates_.erase(it);  // its thread has ended: joined at once
  // A device that lets go of its port as its update ends can be gone before the end is taken
  // in; the scan that saw it go left the word to this end.
  if (ports_.Finished(path, end.passed)) host_.Gone(path);
  host_.Ended(path, end);
  // Shown before the scan below: a device that lets go of its port as it ends is seen gone by
  // that scan, and its slot would go back to waiting without its end ever shown.
  host_.Changed();
  if (stopping_) return CheckStopped();
  // A device back on a port whose update just ended is taken now.
  if (scan_) Scan();
}

bool StationCore::RecordsWritable() {
  const bool writable = !recordsWritable_ || recordsWritable_();
  if (writable == !paused_) return writable;
  paused_ = !writable;
  if (paused_) host_.Paused();
  return writable;
}

void StationCore::Stop(int status) {
  if (!stopping_) stopping_ = status;
  watcher_.reset();
  for (auto& [path, update] : updates_) update->Stop(*stopping_);
  CheckStopped();
}

void StationCore::CheckStopped() {
  if (!stopping_ || stopped_ || !updates_.empty()) return;
  stopped_ = true;
  host_.Stopped();
}

}  // namespace vexor::station

// One port's PortWorker as a line station's update (StationCore.h): the same update, outcome
// line and record as the flasher's, its end told once with its status and its words.
#pragma once

#include <memory>
#include <mutex>

#include "PortWorker.h"
#include "Printer.h"
#include "StationCore.h"
#include "WorkerSettings.h"

namespace vexor::flash {

class WorkerUpdate : public station::PortUpdate {
 public:
  // `ended` is called on the worker's thread once the update has ended and its record is
  // written.
  WorkerUpdate(WorkerSettings settings, Printer& printer, station::UpdateEnded ended);
  ~WorkerUpdate() override = default;  // stops the worker when it still runs, and joins it
  void Stop(std::optional<int> status) override;

 private:
  station::UpdateEnded ended_;
  std::mutex mutex_;  // worker_ is set before its end is read
  // The worker as its end reads it: still set while the owner below takes it down and joins it.
  PortWorker* worker_ = nullptr;
  std::unique_ptr<PortWorker> owned_;
};

}  // namespace vexor::flash

// One port's PortWorker as a line station's update (StationCore.h): the same update, outcome
// line and record as the flasher's, its end told once with its status and its words.
#pragma once

#include <memory>
#include <mutex>

#include "DeadlineScheduler.h"
#include "PortWorker.h"
#include "Printer.h"
#include "StationCore.h"
#include "WorkerSettings.h"

namespace vexor::flash {

class WorkerUpdate : public station::PortUpdate {
 public:
  // `ended` is called on the scheduler's thread once the update has ended and its record is
  // written.
  WorkerUpdate(WorkerSettings settings, Printer& printer, DeadlineScheduler& scheduler,
               station::UpdateEnded ended);
  ~WorkerUpdate() override = default;  // stops the worker when it still runs, and waits for it
  void Stop(std::optional<int> status) override;

 private:
  station::UpdateEnded ended_;
  std::mutex mutex_;  // worker_ is set before its end is read
  // The worker as its end reads it: still set while the owner below takes it down and waits.
  PortWorker* worker_ = nullptr;
  std::unique_ptr<PortWorker> owned_;
};

}  // namespace vexor::flash

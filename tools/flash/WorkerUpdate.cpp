/*
 * Translates a port worker's end into the station's result, and the station's stop into a status
 * for the worker.
 */
#include "WorkerUpdate.h"

#include <utility>

#include "ExitCodes.h"

namespace vexor::flash {

WorkerUpdate::WorkerUpdate(WorkerSettings settings, Printer& printer,
                           DeadlineScheduler& scheduler, station::UpdateEnded ended)
    : ended_(std::move(ended)) {
  // The worker may end on another thread before worker_ is assigned; its callback then blocks
  // until this constructor returns.
  std::lock_guard lock(mutex_);
  owned_ = std::make_unique<PortWorker>(std::move(settings), printer, scheduler, [this] {
    std::lock_guard finished(mutex_);
    const int status = worker_->Status();
    const std::string& outcome = worker_->OutcomeText();
    ended_({status == exit_code::kOk, outcome.empty() ? worker_->FailureText() : outcome, status,
            worker_->FailureText()});
  });
  worker_ = owned_.get();
}

void WorkerUpdate::Stop(std::optional<int> status) {
  // A stop that names no status counts as kInterrupted.
  worker_->Stop(status.value_or(exit_code::kInterrupted));
}

}  // namespace vexor::flash

#include "PortWorker.h"

#include "RunReport.h"
#include "UpdateOutcome.h"
#include "UpdateRun.h"

namespace vexor::flash {

PortWorker::PortWorker(WorkerSettings settings, Printer& printer, DeadlineScheduler& scheduler,
                       std::function<void()> onFinished)
    : settings_(std::move(settings)),
      printer_(printer),
      scheduler_(scheduler),
      onFinished_(std::move(onFinished)),
      run_(std::make_unique<UpdateRun>(settings_, printer_, scheduler_)) {
  scheduler_.RunSlow([this] { Start(); });
}

PortWorker::~PortWorker() {
  if (!finished_.load()) Stop();
  std::unique_lock lock(doneMutex_);
  doneChanged_.wait(lock, [this] { return done_; });
}

void PortWorker::Stop(int status) {
  std::lock_guard lock(runMutex_);
  if (!run_) return;  // the port is closed: nothing left to stop
  run_->Wish({WorkerEvent::Kind::Stop, {}, {}, status});
  run_->CancelWrites();
}

void PortWorker::Wish(WorkerEvent wish) {
  std::lock_guard lock(runMutex_);
  if (run_) run_->Wish(std::move(wish));
}

// The scheduler's thread (a slow step), as the rest below: run_ changes only there.
void PortWorker::Start() {
  record_.emplace(settings_);
  run_->Start([this] { scheduler_.RunSlow([this] { Finish(); }); });
}

// The port is closed and the run gone before the outcome is known outside.
void PortWorker::Finish() {
  run_->Close();
  record_->TakeRun(*run_);
  const UpdateOutcome outcome = run_->Outcome();
  std::unique_ptr<UpdateRun> closed;
  {
    std::lock_guard lock(runMutex_);
    closed = std::move(run_);
  }
  closed.reset();
  Report(outcome);
  if (onFinished_) onFinished_();
  std::lock_guard lock(doneMutex_);
  done_ = true;
  doneChanged_.notify_all();  // under the lock: the worker may go as soon as it is seen
}

void PortWorker::Report(const UpdateOutcome& outcome) {
  RunReport(printer_, settings_.prefix, settings_.devicePath, settings_.verbose, settings_.story)
      .End(outcome);
  if (settings_.onRecord) settings_.onRecord(record_->Finish(outcome));
  if (outcome.status != exit_code::kOk) failure_ = outcome.FailureText();
  outcomeText_ = outcome.text;
  status_.store(outcome.status);
  finished_.store(true);
}

}  // namespace vexor::flash

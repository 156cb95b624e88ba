#include "PortWorker.h"

#include "AttemptRecord.h"
#include "ExitCodes.h"
#include "RunReport.h"
#include "UpdateOutcome.h"
#include "UpdateRun.h"

namespace vexor::flash {

PortWorker::PortWorker(WorkerSettings settings, Printer& printer, std::function<void()> onFinished)
    : settings_(std::move(settings)),
      printer_(printer),
      onFinished_(std::move(onFinished)),
      thread_([this] { Run(); }) {}

PortWorker::~PortWorker() {
  if (!finished_.load()) Stop();
  // jthread joins on destruction.
}

void PortWorker::Stop(int status) {
  queue_.Push({WorkerEvent::Kind::Stop, {}, {}, status});
  std::lock_guard lock(runMutex_);
  stopped_ = true;
  if (run_) run_->CancelWrites();
}

void PortWorker::Run() {
  AttemptRecord record(settings_);
  const UpdateOutcome outcome = RunUpdate(record);
  RunReport(printer_, settings_.prefix, settings_.devicePath, settings_.verbose, settings_.story)
      .End(outcome);
  if (settings_.onRecord) settings_.onRecord(record.Finish(outcome));
  if (outcome.status != exit_code::kOk) failure_ = outcome.FailureText();
  outcomeText_ = outcome.text;
  status_.store(outcome.status);
  finished_.store(true);
  if (onFinished_) onFinished_();
}

// The update, reachable by Stop() while it runs. When it returns, the receiver has stopped and
// the port is closed: before the outcome is known outside.
UpdateOutcome PortWorker::RunUpdate(AttemptRecord& record) {
  UpdateRun run(settings_, printer_, queue_);
  {
    std::lock_guard lock(runMutex_);
    run_ = &run;
    if (stopped_) run.CancelWrites();
  }
  UpdateOutcome outcome = run.Run();
  record.TakeRun(run);
  std::lock_guard lock(runMutex_);
  run_ = nullptr;
  return outcome;
}

}  // namespace vexor::flash

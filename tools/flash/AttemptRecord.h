// One attempt's record, gathered as the attempt goes: what is known before the update (the time,
// the adapter's USB identity), what the run counted, and how it ended.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "UpdateOutcome.h"
#include "UpdateRecord.h"
#include "UpdateRun.h"
#include "WorkerSettings.h"

namespace vexor::flash {

// The record of a device refused before anything was sent to it: trust is configured and the
// image (described by `image`) may not be served, or the trust itself could not be read.
UpdateRecord RefusedRecord(const std::string& station, const std::string& port,
                           const CheckedImage& image, const std::string& reason);

class AttemptRecord {
 public:
  // Before the update: a port unplugged in mid-update is no longer in the system's list.
  explicit AttemptRecord(const WorkerSettings& settings);

  // Once the run has ended, before it goes.
  void TakeRun(const UpdateRun& run);
  // The whole record of the attempt that ended so.
  UpdateRecord Finish(const UpdateOutcome& outcome);

 private:
  const WorkerSettings& settings_;
  UpdateRecord record_;
  std::chrono::steady_clock::time_point started_;
  std::shared_ptr<const CheckedImage> served_;
};

}  // namespace vexor::flash

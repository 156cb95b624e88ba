// Everything one port's update needs to know: the port, the image, the limits, how much to say
// and where its record goes.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "CheckedImage.h"
#include "UpdateRecord.h"

namespace vexor::flash {

struct WorkerSettings {
  std::string devicePath;
  // The image's checks, shared by every port: each update serves the version its first block
  // request finds, checked once per version (the first before the updates start).
  std::shared_ptr<ImageChecker> images;
  std::string prefix;   // before every line of this port ("" with a single port)
  std::string station;  // the record's station (--station, else the host name)
  bool testMode = false;
  bool verbose = false;  // every block request shown
  // The update's story (its steps, the device's lines, plain progress lines) is printed: one
  // port, or -v; several ports show only their outcomes and the status line.
  bool story = true;
  std::chrono::milliseconds timeout{60000};      // longest silence once the device has asked
  std::chrono::milliseconds findTimeout{30000};  // longest wait for the first request
  std::chrono::milliseconds pollInterval{1500};
  bool allowIncomplete = false;  // a payload not served whole only warns (else status 5)
  // Whether a slow adapter latency timer was said already; the run's workers share one, so it
  // is said once whatever the number of ports and attempts.
  std::shared_ptr<std::atomic<bool>> latencyTold = std::make_shared<std::atomic<bool>>(false);
  // The attempt's record, on the scheduler's thread once its outcome is printed; the worker
  // counts as finished only after it has returned (so a record is on the disk by then).
  std::function<void(const UpdateRecord&)> onRecord;
  // For a window's bar: the share of the image's region served, in percent, from the device's
  // first request on (0 then), each time it changes; on the thread that runs the session.
  std::function<void(int percent)> onProgress;
};

}  // namespace vexor::flash

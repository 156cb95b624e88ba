/*
 * Turns parsed options into a SessionConfig by reading the image, planning its requests and
 * copying its region into memory. Each step relies on the one before: the trailer's total feeds
 * the planner, and the plan's reach is then measured against the end of the payload. Any failure
 * leaves through Refuse as an exception, so a returned config is complete.
 */
#include "SessionSetup.h"

#include <cstring>
#include <stdexcept>

#include "ImageContainer.h"
#include "RecordChecker.h"

namespace vexor::sim {
namespace {

// The trailer alone (L and T) takes 8 bytes.
constexpr std::int32_t kSmallestRegion = 8;

[[noreturn]] void Refuse(const std::string& why) {
  throw std::runtime_error(why);
}

// Without a fault position the default Fault is returned. Otherwise the position must be an index
// into the plan: with 4 requests, 0 to 3 pass and 4 is refused.
Fault MakeFault(const SimOptions& options, std::size_t requestCount) {
  Fault fault;
  std::optional<std::int64_t> at = options.errorAt ? options.errorAt : options.hangupAt;
  if (!at) return fault;
  if (*at >= static_cast<std::int64_t>(requestCount)) {
    Refuse(std::string(options.errorAt ? "--error-at " : "--hangup-at ") + std::to_string(*at) +
           " is past the last block: the region takes requests 0.." +
           std::to_string(requestCount - 1));
  }
  fault.afterRequest = static_cast<std::size_t>(*at);
  if (options.hangupAt) {
    fault.kind = Fault::Kind::HangUp;
  } else {
    fault.kind = Fault::Kind::ErrorLine;
    // Dereferencing errorCode relies on the option parser, which accepts --error-at only together
    // with exactly one of --error and --error-line.
    fault.line = options.errorLine ? *options.errorLine + std::string(LineEndBytes(options.lineEnd))
                                   : ErrorLine(*options.errorCode, options.lineEnd);
  }
  return fault;
}

}  // namespace

SessionConfig PrepareSession(const SimOptions& options) {
  ImageRequestReader image(options.image);
  if (!image.IsOpen()) {
    Refuse("cannot open the image " + options.image + ": " + std::strerror(image.OpenError()));
  }
  std::optional<std::int32_t> total = image.ReadTotal();
  if (!total) Refuse("the image " + options.image + " is too short to end in a trailer");
  if (*total < kSmallestRegion) {
    Refuse("the image " + options.image + " carries no region: T = " + std::to_string(*total));
  }

  RequestPlan plan = PlanRequests(*total, options.blockSize);
  if (!plan.ok()) Refuse("cannot pull the region of " + options.image + ": " + plan.error);
  const std::string description = image.ReadDescription();
  // The description and the 8-byte trailer follow the payload: T = 1000 with a 20-byte description
  // puts the payload's end at 972.
  const std::int64_t payloadEnd = *total - static_cast<std::int64_t>(description.size()) - 8;
  // Falling short inside the payload is fatal, but falling short after it only earns a note: with
  // those numbers, a reach of 990 pulls 18 of the last 28 bytes.
  if (plan.reached < payloadEnd) {
    Refuse("cannot pull the payload of " + options.image + " with blocks of " +
           BlockSizeText(options.blockSize) + ": no request reaches past byte " +
           std::to_string(plan.reached) + " of the region, and the payload ends at byte " +
           std::to_string(payloadEnd) + "; use another block size");
  }

  SessionConfig config;
  if (plan.reached < *total) {
    config.note = "blocks of " + BlockSizeText(options.blockSize) + " pull the payload and " +
                  std::to_string(plan.reached - payloadEnd) + " of the " +
                  std::to_string(*total - payloadEnd) +
                  " bytes after it: no request ends exactly at the region's end (T = " +
                  std::to_string(*total) + ")";
  }
  config.region.resize(static_cast<std::size_t>(*total));
  if (image.ReadBlock(0, *total, config.region) != *total) {
    Refuse("the image " + options.image +
           " is shorter than its region: T = " + std::to_string(*total));
  }
  config.deviceName = DeviceNameOf(description);
  // Must come before the next line, which moves the requests out of the plan whose size is needed
  // here.
  config.fault = MakeFault(options, plan.requests.size());
  config.requests = std::move(plan.requests);
  config.polls = options.polls;
  config.lineEnd = options.lineEnd;
  config.timeout = options.timeout;
  config.linger = options.linger;
  config.garbage = options.garbage;
  return config;
}

}  // namespace vexor::sim

#include "UpdateOutcome.h"

#include <algorithm>

#include "DeviceErrors.h"
#include "DurationText.h"
#include "ExitCodes.h"
#include "PortDiagnosis.h"
#include "PortDiscovery.h"
#include "SystemErrors.h"
#include "TerminalText.h"
#include "UpdateRecord.h"

namespace vexor::flash {
namespace {

bool IsStop(int status) {
  return status == exit_code::kHungUp || status == exit_code::kInterrupted ||
         status == exit_code::kTerminated;
}

// A name that is no port at all is most often a typing slip: the ports that do exist say what
// was meant.
UpdateOutcome NoSuchPort(const std::string& path, int code) {
  std::string found;
  for (const serial::PortInfo& port : serial::EnumeratePorts()) {
    found += (found.empty() ? "" : ", ") + port.devicePath;
  }
  return {exit_code::kOpenFailed,
          "cannot open " + path + ": no such port (" + SystemErrorText(code) + "); " +
              (found.empty() ? "no serial ports found" : "the ports found: " + found)};
}

// The device waits for a frame that will never come: waiting out its silence would only blame
// the device for the image's fault.
UpdateOutcome ShortRead(const LineResult& result, const std::string& imagePath) {
  return {.status = exit_code::kImageMissing,
          .text = "image short read: " + imagePath + " gave " + std::to_string(result.bytesRead) +
                  " of the " + std::to_string(result.size) + " bytes of block " +
                  std::to_string(result.number) + " (region offset " +
                  std::to_string(static_cast<std::int64_t>(result.number) * result.size) +
                  "): the image ends before the block does",
          .result = "image-short-read"};
}

UpdateOutcome DeviceError(const LineResult& result) {
  return {.status = exit_code::kDeviceError,
          .text = "device error " + std::to_string(result.errorCode) + ": " +
                  PrintableText(result.boxText) + " (" +
                  std::string(MeaningOfDeviceError(result.errorCode).gloss) + ")",
          .deviceError = result.errorCode};
}

}  // namespace

// A stop of any kind is "interrupted" in the records; every other status goes by its name.
std::string UpdateOutcome::Result() const {
  if (result) return result;
  return IsStop(status) ? "interrupted" : std::string(exit_code::NameOf(status));
}

std::string UpdateOutcome::FailureText() const {
  std::string why = deviceError ? "device error " + std::to_string(*deviceError) : Result();
  std::replace(why.begin(), why.end(), '-', ' ');
  return why;
}

std::string CompletionText(const UpdateTally& tally, const CheckedImage& served,
                           std::chrono::milliseconds elapsed) {
  std::string text = "update complete: identity record sent, test mode reached: " +
                     std::to_string(tally.BytesServed()) + " bytes served in " +
                     SecondsText(elapsed);
  if (tally.IdentityTime()) {
    std::string when = LocalTimeText(*tally.IdentityTime());
    when[10] = ' ';  // "2016-06-02 19:49:30" reads better than the record's ISO form
    text += "; identity " + PrintableText(served.info.deviceName) + " " + when;
  }
  return text;
}

UpdateOutcome Completed(std::string text) {
  return {exit_code::kOk, std::move(text)};
}

UpdateOutcome Stopped(int status) {
  return {status, StopText(status)};
}

std::string StopText(int status) {
  switch (status) {
    case exit_code::kHungUp:
      return "stopped: the terminal hung up (SIGHUP)";
    case exit_code::kTerminated:
      return "stopped: asked to end (SIGTERM)";
    default:
      return "interrupted";
  }
}

UpdateOutcome OpenFailed(const std::string& path, const serial::PortError& error) {
  const serial::PortDiagnosis d = serial::DiagnoseFailure(serial::LookUpPort(path), error.code);
  if (d.state == serial::PortState::Gone) return NoSuchPort(path, error.code);
  return {exit_code::kOpenFailed, "cannot open " + serial::DescribeDiagnosis(d)};
}

UpdateOutcome NeverAsked(bool anyLine, std::chrono::milliseconds findTimeout) {
  return {exit_code::kTimeout, std::string("the device never asked for the image: ") +
                                   (anyLine ? "no request" : "no line") + " in " +
                                   SecondsText(findTimeout)};
}

UpdateOutcome WentSilent(std::chrono::milliseconds timeout, std::int32_t lastBlock) {
  return {exit_code::kTimeout, "no line from the device for " + SecondsText(timeout) +
                                   " after block " + std::to_string(lastBlock)};
}

UpdateOutcome PortLost(const serial::PortError& error) {
  return {.status = exit_code::kTimeout, .text = error.message, .result = "port-lost"};
}

UpdateOutcome Untrusted(std::string why) {
  return {exit_code::kUntrusted, std::move(why)};
}

UpdateOutcome Incomplete(const std::string& coverage) {
  return {exit_code::kIncomplete, "incomplete: " + coverage + "; the identity record was not sent"};
}

std::optional<UpdateOutcome> OutcomeOfLine(const LineResult& result, const std::string& imagePath) {
  switch (result.outcome) {
    case LineOutcome::DeviceError:
      return DeviceError(result);
    case LineOutcome::ImageMissing:
      return UpdateOutcome{exit_code::kImageMissing,
                           "image missing at a block request: " + PrintableText(result.boxText) +
                               " (no access to the image file)"};
    case LineOutcome::ImageChanged:
      return UpdateOutcome{.status = exit_code::kImageMissing,
                           .text = PrintableText(result.boxText),
                           .result = "image-changed"};
    case LineOutcome::ImageRefused:
      return UpdateOutcome{exit_code::kImageMissing, PrintableText(result.boxText)};
    case LineOutcome::ShortRead:
      return ShortRead(result, imagePath);
    default:
      return std::nullopt;
  }
}

}  // namespace vexor::flash

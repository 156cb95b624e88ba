/*
 * Builds the status, wording and record name for each way an update can end, and turns them into
 * the operator's line. The builders fill an UpdateOutcome; OutcomeLine then escapes its texts and
 * puts the word and port in front, while Result and FailureText name the same ending for records
 * and short summaries. Several endings share one exit status, and the result field is what tells
 * them apart.
 */
#include "UpdateOutcome.h"

#include <algorithm>

#include "DeviceErrors.h"
#include "DurationText.h"
#include "ExitCodes.h"
#include "PortDiagnosis.h"
#include "PortErrors.h"
#include "PortDiscovery.h"
#include "SystemErrors.h"
#include "TerminalText.h"
#include "UpdateRecord.h"

namespace vexor::flash {
namespace {

// Groups the three stop statuses, so that Result and OutcomeWord treat them alike, as neither
// success nor failure.
bool IsStop(int status) {
  return status == exit_code::kHungUp || status == exit_code::kInterrupted ||
         status == exit_code::kTerminated;
}

// A name that is no port at all is most often a typing slip: the ports that do exist say what
// was meant.
UpdateOutcome NoSuchPort(const std::string& path, int code) {
  std::string found;
  // The ports are listed afresh on this failure path, and an empty list gets its own wording
  // below.
  for (const serial::PortInfo& port : serial::EnumeratePorts()) {
    found += (found.empty() ? "" : ", ") + PortDisplayName(port.devicePath);
  }
  return {exit_code::kOpenFailed,
          "cannot open " + PortDisplayName(path) + ": no such port (" + SystemErrorText(code) + "); " +
              (found.empty() ? "no serial ports found" : "the ports found: " + found)};
}

// The device waits for a frame that will never come: waiting out its silence would only blame
// the device for the image's fault.
UpdateOutcome ShortRead(const LineResult& result, const std::string& imagePath) {
  // The offset is multiplied in 64 bits, so a high block number cannot overflow 32. Block 12 of
  // 512 bytes gives offset 6144. The result name sets this apart from the other image endings,
  // which share the status.
  return {.status = exit_code::kImageMissing,
          .text = "image short read: " + imagePath + " ends before block " +
                  std::to_string(result.number),
          .details = "it gave " + std::to_string(result.bytesRead) + " of the " +
                     std::to_string(result.size) + " bytes of block " +
                     std::to_string(result.number) + " (region offset " +
                     std::to_string(static_cast<std::int64_t>(result.number) * result.size) + ")",
          .result = "image-short-read"};
}

UpdateOutcome DeviceError(const LineResult& result) {
  // The result stays null, so the record takes the status's name. The code itself travels in
  // deviceError, where FailureText looks first.
  return {.status = exit_code::kDeviceError,
          .text = "device error " + std::to_string(result.errorCode) + " (" +
                  std::string(MeaningOfDeviceError(result.errorCode).gloss) + ")",
          .details = "the device says: " + PrintableText(result.boxText),
          .deviceError = result.errorCode};
}

}  // namespace

// A stop of any kind is "interrupted" in the records; every other status goes by its name.
std::string UpdateOutcome::Result() const {
  // The pointer is not owned. The builders here set it to string literals, which live as long as
  // the program; a temporary string's buffer would dangle.
  if (result) return result;
  return IsStop(status) ? "interrupted" : std::string(exit_code::NameOf(status));
}

std::string UpdateOutcome::FailureText() const {
  std::string why = deviceError ? "device error " + std::to_string(*deviceError) : Result();
  // Record names are hyphenated, so "port-lost" becomes "port lost" for people.
  std::replace(why.begin(), why.end(), '-', ' ');
  return why;
}

std::string_view OutcomeWord(int status) {
  // Two trailing spaces pad the word to four columns, which keeps the port names aligned with
  // those after "FAIL" and "STOP".
  if (status == exit_code::kOk) return "OK  ";
  return IsStop(status) ? "STOP" : "FAIL";
}

std::string OutcomeLine(const UpdateOutcome& outcome, std::string_view port, bool verbose) {
  // The texts carry names from outside (paths, the system's words): escaped here, once.
  std::string line = std::string(OutcomeWord(outcome.status)) + " " + PortDisplayName(port) + ": " +
                     EscapeControls(outcome.text);
  // The line break is added outside EscapeControls, which would otherwise escape it too. Five
  // spaces put the details under the port name.
  if (verbose && !outcome.details.empty()) line += "\n     " + EscapeControls(outcome.details);
  return line;
}

std::string ReachedText(bool asked, std::int32_t lastBlock, const UpdateTally& tally) {
  if (!asked) return "while searching";
  // At least 1, so an empty region does not divide by zero. The cap at 100 below covers more bytes
  // served than the region holds; 30720 of 102400 gives 30%.
  const std::int64_t total = std::max<std::int64_t>(tally.Total(), 1);
  return "after block " + std::to_string(lastBlock) + " (" +
         std::to_string(std::min<std::int64_t>(tally.BytesServed() * 100 / total, 100)) + "%)";
}

UpdateOutcome Completed(const UpdateTally& tally, const CheckedImage& served,
                        std::chrono::milliseconds elapsed) {
  std::string details = std::to_string(tally.BytesServed()) +
                        " bytes served; identity record sent, test mode reached";
  // The identity is told only when the tally has its time; without one the details end at the test
  // mode.
  if (tally.IdentityTime()) {
    std::string when = LocalTimeText(*tally.IdentityTime());
    // Index 10 is the "T" that LocalTimeText puts after a ten-character date, so this depends on
    // that format and on a four-digit year.
    when[10] = ' ';  // "2016-06-02 19:49:30" reads better than the record's ISO form
    details += "; identity " + PrintableText(served.info.deviceName) + " " + when;
  }
  return {exit_code::kOk, "updated in " + SecondsText(elapsed), std::move(details)};
}

UpdateOutcome Completed() {
  // The empty text makes RunReport::End return without printing a second outcome line.
  return {exit_code::kOk, ""};
}

UpdateOutcome Stopped(int status, const std::string& reached) {
  // Joins the two texts into, for example, "interrupted (SIGINT) after block 12 (30%)".
  return {status, StopText(status) + " " + reached};
}

std::string StopText(int status) {
  switch (status) {
    case exit_code::kHungUp:
      return "interrupted: the terminal hung up (SIGHUP)";
    case exit_code::kTerminated:
      return "interrupted (SIGTERM)";
    // Any status other than the two above reads as SIGINT, so a new kind of stop needs its own
    // case here as well as in IsStop.
    default:
      return "interrupted (SIGINT)";
  }
}

UpdateOutcome OpenFailed(const std::string& path, const serial::PortError& error) {
  // The port is looked up after the open has failed, and the open's own error code decides the
  // diagnosis together with it.
  serial::PortDiagnosis d = serial::DiagnoseFailure(serial::LookUpPort(path), error.code);
  // A port that is gone takes the answer that lists the existing ports instead of a diagnosis.
  if (d.state == serial::PortState::Gone) return NoSuchPort(path, error.code);
  // Named as on the outcome line ("COM7", not the "\\.\COM7" the system was asked for).
  d.port.devicePath = PortDisplayName(d.port.devicePath);
  return {exit_code::kOpenFailed, "cannot open " + serial::DescribeDiagnosis(d)};
}

UpdateOutcome NeverAsked(bool anyLine, std::chrono::milliseconds findTimeout) {
  // "no request" tells of a device that talked without asking, "no line" of one that stayed
  // silent.
  return {exit_code::kTimeout, std::string("the device never asked for the image: ") +
                                   (anyLine ? "no request" : "no line") + " in " +
                                   SecondsText(findTimeout)};
}

UpdateOutcome WentSilent(std::chrono::milliseconds timeout, const std::string& reached) {
  return {exit_code::kTimeout,
          "no line from the device for " + SecondsText(timeout) + " " + reached};
}

std::string PortLostText(const std::string& path, const serial::PortError& error) {
  return "port " + PortDisplayName(path) + " lost: " + serial::LossReason(error.code);
}

UpdateOutcome PortLost(const std::string& path, const serial::PortError& error) {
  // Shares the timeout status with NeverAsked and WentSilent; the result name keeps a lost port
  // distinct in the records.
  return {.status = exit_code::kTimeout, .text = PortLostText(path, error), .result = "port-lost"};
}

UpdateOutcome Untrusted(std::string why) {
  return {exit_code::kUntrusted, std::move(why)};
}

UpdateOutcome Incomplete(const std::string& coverage) {
  return {exit_code::kIncomplete, "incomplete: the firmware was not served whole",
          "the identity record was not sent: " + coverage};
}

std::optional<UpdateOutcome> OutcomeOfLine(const LineResult& result, const std::string& imagePath) {
  // The four image endings share one exit status. Changed and short-read images carry a result
  // name of their own, while missing and refused ones go by the status's name.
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
      // Any other line outcome does not end the update, so a new ending must get a case above or
      // it passes unnoticed.
      return std::nullopt;
  }
}

}  // namespace vexor::flash

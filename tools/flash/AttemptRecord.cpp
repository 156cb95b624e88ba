/*
 * Builds the record of one update attempt. A refused device gets its record in a single call. An
 * attempt that runs is gathered in steps in one object: the constructor notes the start and the
 * USB adapter, `TakeRun` copies the run's counts and keeps its image, and `Finish` adds the
 * outcome. `TakeRun` must come before `Finish`, which dereferences the kept image.
 */
#include "AttemptRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "ExitCodes.h"
#include "LocalTime.h"
#include "PortDiscovery.h"
#include "SignatureBlock.h"
#include "Utf8Path.h"
#include "Uuid.h"

namespace vexor::flash {
namespace {

std::string AbsolutePath(const std::string& path) {
  // The path is tidied as text only, so "fw/../a.bin" under /work becomes "/work/a.bin" and
  // symbolic links stay unresolved. If the system can't make it absolute, the path is kept as
  // given.
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(path), error);
  return error ? path : Utf8FromPath(absolute.lexically_normal());
}

std::optional<UsbIdentity> UsbIdentityOf(const serial::PortInfo& port) {
  // One of the two ids is enough for an identity; only when both are empty is there none.
  if (port.vendorId.empty() && port.productId.empty()) return std::nullopt;
  return UsbIdentity{port.vendorId, port.productId, port.serialNumber, port.manufacturer,
                     port.product};
}

// What the record says of the image: the very version the device was served (or refused).
void DescribeImage(UpdateRecord& record, const CheckedImage& image) {
  record.image = AbsolutePath(image.path);
  record.description = image.info.description;
  record.regionBytes = image.info.total;
  record.regionSha256 = image.regionSha256;
  const bool valid = image.signature == SignatureState::Valid;
  // The signer is dereferenced only for a valid signature, so a `Valid` image must carry one.
  record.signer = valid ? std::optional(KeyFingerprint(*image.signer)) : std::nullopt;
  record.signature = valid                                          ? "valid"
                     : image.signature == SignatureState::Unsigned ? "unsigned"
                                                                    : "invalid";
}

// What every record carries however the attempt went.
void Stamp(UpdateRecord& record) {
  record.id = TimeOrderedUuid(std::chrono::system_clock::now());
  record.vexorVersion = VEXOR_VERSION;
  record.identityUtcOffset = LocalUtcOffsetMinutes();
}

}  // namespace

UpdateRecord RefusedRecord(const std::string& station, const std::string& port,
                           const CheckedImage& image, const std::string& reason) {
  UpdateRecord record;
  record.time = UtcTimeText(std::chrono::system_clock::now());
  record.station = station;
  record.port = port;
  DescribeImage(record, image);
  record.result = exit_code::NameOf(exit_code::kUntrusted);
  record.exitStatus = exit_code::kUntrusted;
  record.reason = reason;
  Stamp(record);
  return record;
}

// The settings are held by reference and read again in `Finish`, so they must outlive this object.
// The steady clock times the attempt, so that a change of the wall clock can't distort `seconds`.
AttemptRecord::AttemptRecord(const WorkerSettings& settings)
    : settings_(settings), started_(std::chrono::steady_clock::now()) {
  record_.time = UtcTimeText(std::chrono::system_clock::now());
  // Only for a record: the look-up reads the system's whole list of ports.
  if (!settings_.onRecord) return;
  const serial::PortInfo port = serial::LookUpPort(settings_.devicePath);
  record_.usb = UsbIdentityOf(port);
  // Where the device sits on the USB tree, when the system says.
  if (!port.usbPath.empty()) record_.usbPath = port.usbPath;
}

void AttemptRecord::TakeRun(const UpdateRun& run) {
  const UpdateTally& tally = run.Tally();
  record_.latencyMs = run.LatencyMs();
  record_.requests = tally.Requests();
  record_.bytesServed = tally.BytesServed();
  record_.payloadComplete = tally.PayloadComplete();
  record_.identityTime = tally.IdentityTime();
  record_.phases = run.Phases();
  // Shared ownership keeps the image alive for `Finish` after the run is gone.
  served_ = run.Served();
}

UpdateRecord AttemptRecord::Finish(const UpdateOutcome& outcome) {
  UpdateRecord record = record_;
  record.station = settings_.station;
  record.port = settings_.devicePath;
  DescribeImage(record, *served_);
  record.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  record.result = outcome.Result();
  record.deviceError = outcome.deviceError;
  record.exitStatus = outcome.status;
  if (outcome.status != exit_code::kOk) {
    // The record keeps what the terminal shows only with -v: a line's records are read later.
    record.reason = outcome.text.empty() ? record.result : outcome.text;
    // With text "no reply" and details "port closed", the reason reads "no reply; port closed".
    if (!outcome.details.empty()) record.reason += "; " + outcome.details;
  }
  Stamp(record);
  return record;
}

}  // namespace vexor::flash

#include "AttemptRecord.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "ExitCodes.h"
#include "LocalTime.h"
#include "PortDiscovery.h"
#include "Utf8Path.h"
#include "Uuid.h"

namespace vexor::flash {
namespace {

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(PathFromUtf8(path), error);
  return error ? path : Utf8FromPath(absolute.lexically_normal());
}

std::optional<UsbIdentity> UsbIdentityOf(const serial::PortInfo& port) {
  if (port.vendorId.empty() && port.productId.empty()) return std::nullopt;
  return UsbIdentity{port.vendorId, port.productId, port.serialNumber, port.manufacturer,
                     port.product};
}

}  // namespace

AttemptRecord::AttemptRecord(const WorkerSettings& settings)
    : settings_(settings), started_(std::chrono::steady_clock::now()) {
  record_.time = UtcTimeText(std::chrono::system_clock::now());
  // Only for a record: the look-up reads the system's whole list of ports.
  if (settings_.onRecord) record_.usb = UsbIdentityOf(serial::LookUpPort(settings_.devicePath));
}

void AttemptRecord::TakeRun(const UpdateRun& run) {
  const UpdateTally& tally = run.Tally();
  record_.latencyMs = run.LatencyMs();
  record_.requests = tally.Requests();
  record_.bytesServed = tally.BytesServed();
  record_.payloadComplete = tally.PayloadComplete();
  record_.identityTime = tally.IdentityTime();
  record_.phases = run.Phases();
  served_ = run.Served();
}

UpdateRecord AttemptRecord::Finish(const UpdateOutcome& outcome) {
  UpdateRecord record = record_;
  record.station = settings_.station;
  record.port = settings_.devicePath;
  record.image = AbsolutePath(served_->path);
  record.description = served_->info.description;
  record.regionBytes = served_->info.total;
  record.regionSha256 = served_->regionSha256;
  record.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  record.result = outcome.Result();
  record.deviceError = outcome.deviceError;
  record.exitStatus = outcome.status;
  record.id = RandomUuid();
  record.vexorVersion = VEXOR_VERSION;
  if (outcome.status != exit_code::kOk) {
    record.reason = outcome.text.empty() ? record.result : outcome.text;
  }
  record.identityUtcOffset = LocalUtcOffsetMinutes();
  return record;
}

}  // namespace vexor::flash

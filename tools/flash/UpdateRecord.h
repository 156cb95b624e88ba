// The record of one device's update attempt, as --report appends it and --json prints it: one
// JSON object on one line (JSON Lines), its fields in a fixed order.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "LocalTime.h"

namespace vexor::flash {

// What the system knows of a USB port (PortDiscovery's PortInfo).
struct UsbIdentity {
  std::string vid, pid, serial, manufacturer, product;
};

// Seconds in each step of an attempt; none for a step it never reached.
struct PhaseSeconds {
  std::optional<double> searching;    // the port open until the device's first request
  std::optional<double> programming;  // the first request until the identity record was sent
  std::optional<double> testMode;     // from then until the port closed
};

struct UpdateRecord {
  std::string time;     // when the attempt started, ISO 8601 UTC ("2026-12-16T10:57:09Z")
  std::string station;  // --station, else the host name
  std::string port;
  std::optional<UsbIdentity> usb;  // none: not a USB port, or the system does not say
  std::optional<int> latencyMs;    // the adapter's latency timer while open; none: unknown
  std::string image;               // the image file's absolute path
  std::string description;         // Windows-1251 bytes, as the image stores them
  std::int64_t regionBytes = 0;    // T
  std::string regionSha256;        // of the region's T bytes; empty: not read
  std::int64_t bytesServed = 0;    // distinct bytes of the region served
  bool payloadComplete = false;    // the payload (the region's first T - L - 8 bytes) served whole
  std::int64_t requests = 0;       // block requests the device made (block 999 included)
  std::optional<LocalDateTime> identityTime;  // written into the identity record, when sent;
                                              // local time, shown with identityUtcOffset
  double seconds = 0;                         // the attempt's length
  std::string result;  // ok, device-error, image-missing, image-changed, image-short-read,
                       // timeout, port-lost, open-failed, interrupted, incomplete, untrusted
  std::optional<int> deviceError;  // the device's error code
  int exitStatus = 0;
  // Appended later; the fields above keep their order and meaning.
  std::string id;            // a random UUID: this attempt and no other, on any station
  std::string vexorVersion;  // the program's version
  std::string reason;        // the failure in words; empty for ok
  PhaseSeconds phases;
  std::optional<std::string> workOrder, operatorName, slot;  // none where the program is not told
  std::optional<std::string> usbPath;  // where the device sits on the USB tree, when known
  int identityUtcOffset = 0;           // minutes the local time was ahead of UTC
  // Who signed the region served: the key's fingerprint when the signature is valid.
  std::optional<std::string> signer;
  std::string signature = "unsigned";  // valid, unsigned, or invalid (only ever refused)
};

// What the record's `schema_version` says: raised when a field changes meaning or goes away
// (new fields alone leave it, as readers keep fields they do not know).
inline constexpr int kRecordSchemaVersion = 1;

// The record as one line of JSON, without the line end. Every text is valid UTF-8 inside: the
// description decoded from Windows-1251, other texts (paths, USB strings) with any byte that is
// not UTF-8 replaced by U+FFFD; control characters escaped.
std::string RecordJson(const UpdateRecord& record);

// "2026-12-16T10:57:09Z": whole seconds, UTC.
std::string UtcTimeText(std::chrono::system_clock::time_point when);

// "2016-06-02T19:49:30": the local time as given, no zone.
std::string LocalTimeText(const LocalDateTime& when);

// "2016-06-02T19:49:30+03:00": the local time with how far it is ahead of UTC, in minutes.
std::string LocalTimeText(const LocalDateTime& when, int utcOffsetMinutes);

}  // namespace vexor::flash

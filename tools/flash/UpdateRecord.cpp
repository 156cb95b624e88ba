/*
 * Turns one update attempt into a single line of JSON, and formats the times that go with it.
 * RecordJson writes the same keys for each attempt, with null where a value is absent, so readers
 * need not test for missing keys. The time functions build ISO-style texts from a UTC instant or
 * from a local date and time, with or without an offset.
 */
#include "UpdateRecord.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "TextCodec.h"

namespace vexor::flash {
namespace {

// Milliseconds are plenty, and a short number reads better in a log.
double RoundedSeconds(double seconds) {
  // Scaling by 1000 keeps three decimals: 3.21549 becomes 3215.49, then 3215, then 3.215.
  return std::round(seconds * 1000) / 1000;
}

}  // namespace

std::string RecordJson(const UpdateRecord& r) {
  using Json = nlohmann::ordered_json;
  // Stays null when the port has no USB data, so the key is still written.
  Json usb = nullptr;
  if (r.usb) {
    usb = Json{{"vid", r.usb->vid},
               {"pid", r.usb->pid},
               {"serial", r.usb->serial},
               {"manufacturer", r.usb->manufacturer},
               {"product", r.usb->product}};
  }
  auto optionalText = [](const std::optional<std::string>& text) {
    // Both branches are wrapped in Json to give the conditional one type.
    return text ? Json(*text) : Json(nullptr);
  };
  auto optionalSeconds = [](const std::optional<double>& seconds) {
    return seconds ? Json(RoundedSeconds(*seconds)) : Json(nullptr);
  };
  // The ordered type keeps the keys as listed here, where the plain json type would sort them. A
  // braced list whose items are all pairs starting with a string becomes an object, which is how
  // "phases" nests. The description is decoded from Windows-1251 first, since JSON text must be
  // UTF-8.
  const Json record = {
      {"time", r.time},
      {"station", r.station},
      {"port", r.port},
      {"usb", usb},
      {"adapter_latency_ms", r.latencyMs ? Json(*r.latencyMs) : Json(nullptr)},
      {"image", r.image},
      {"description", DecodeCp1251(r.description)},
      {"region_bytes", r.regionBytes},
      {"region_sha256", r.regionSha256.empty() ? Json(nullptr) : Json(r.regionSha256)},
      {"bytes_served", r.bytesServed},
      {"payload_complete", r.payloadComplete},
      {"requests", r.requests},
      {"identity_time",
       r.identityTime ? Json(LocalTimeText(*r.identityTime, r.identityUtcOffset)) : Json(nullptr)},
      {"seconds", RoundedSeconds(r.seconds)},
      {"result", r.result},
      {"device_error", r.deviceError ? Json(*r.deviceError) : Json(nullptr)},
      {"exit_status", r.exitStatus},
      {"id", r.id},
      {"schema_version", kRecordSchemaVersion},
      {"vexor_version", r.vexorVersion},
      {"reason", r.reason.empty() ? Json(nullptr) : Json(r.reason)},
      {"phases",
       {{"searching", optionalSeconds(r.phases.searching)},
        {"programming", optionalSeconds(r.phases.programming)},
        {"test_mode", optionalSeconds(r.phases.testMode)}}},
      {"work_order", optionalText(r.workOrder)},
      {"operator", optionalText(r.operatorName)},
      {"slot", optionalText(r.slot)},
      {"usb_path", optionalText(r.usbPath)},
      {"signer", optionalText(r.signer)},
      {"signature", r.signature},
  };
  // Paths and USB strings are the system's bytes, not always UTF-8: such a byte becomes U+FFFD
  // rather than an exception or invalid JSON.
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string UtcTimeText(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Rounds toward the past, also before 1970, where a plain cast would round toward zero. The time
  // of day left after taking off the day is therefore never negative. For 90061 seconds the day is
  // 1 and the rest 3661, giving "1970-01-02T01:01:01Z".
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss time{seconds - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::string LocalTimeText(const LocalDateTime& when) {
  char text[32];
  // Carries no zone. Completed in UpdateOutcome.cpp overwrites the "T" by its position, so the
  // layout must not shift.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", when.year, when.month, when.day,
                when.hour, when.minute, when.second);
  return text;
}

std::string LocalTimeText(const LocalDateTime& when, int utcOffsetMinutes) {
  // The sign is split off first, because division and remainder would each carry it: -90 gives
  // "-01:30", from 90 / 60 and 90 % 60.
  const int magnitude = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
  char zone[16];
  // The remainder by 100 holds the hours to two digits, so the text fits its buffer whatever the
  // offset.
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", utcOffsetMinutes < 0 ? '-' : '+',
                magnitude / 60 % 100, magnitude % 60);
  return LocalTimeText(when) + zone;
}

}  // namespace vexor::flash

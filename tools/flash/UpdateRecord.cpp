#include "UpdateRecord.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "TextCodec.h"

namespace vexor::flash {

std::string RecordJson(const UpdateRecord& r) {
  using Json = nlohmann::ordered_json;
  Json usb = nullptr;
  if (r.usb) {
    usb = Json{{"vid", r.usb->vid},
               {"pid", r.usb->pid},
               {"serial", r.usb->serial},
               {"manufacturer", r.usb->manufacturer},
               {"product", r.usb->product}};
  }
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
      {"identity_time", r.identityTime ? Json(LocalTimeText(*r.identityTime)) : Json(nullptr)},
      // Milliseconds are plenty, and a short number reads better in a log.
      {"seconds", std::round(r.seconds * 1000) / 1000},
      {"result", r.result},
      {"device_error", r.deviceError ? Json(*r.deviceError) : Json(nullptr)},
      {"exit_status", r.exitStatus},
  };
  // Paths and USB strings are the system's bytes, not always UTF-8: such a byte becomes U+FFFD
  // rather than an exception or invalid JSON.
  return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string UtcTimeText(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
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
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", when.year, when.month,
                when.day, when.hour, when.minute, when.second);
  return text;
}

}  // namespace vexor::flash

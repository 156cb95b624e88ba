/*
 * Turns a port's diagnosis, or a grabber's name, into one line of JSON. Both go through Dump, so
 * they treat odd bytes alike, and a port's object has the same keys whatever was found.
 */
#include "PortListJson.h"

#include <nlohmann/json.hpp>

#include "AdapterLatency.h"

namespace vexor::flash {
namespace {

using Json = nlohmann::ordered_json;

// Without a default label, a compiler can warn when a new state is left out; Other leaves the
// switch for the last return.
const char* StateName(serial::PortState state) {
  switch (state) {
    case serial::PortState::Free:
      return "free";
    case serial::PortState::Busy:
      return "busy";
    case serial::PortState::InUse:
      return "in-use";
    case serial::PortState::Permission:
      return "permission";
    case serial::PortState::Gone:
      return "gone";
    case serial::PortState::NotASerialPort:
      return "not-a-serial-port";
    case serial::PortState::Other:
      break;
  }
  return "other";
}

// The system's texts (paths, USB strings, command names) need not be UTF-8.
std::string Dump(const Json& json) {
  // The default handler would throw on such bytes; replace puts U+FFFD in their place. Indent -1
  // keeps it on one line.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string DiagnosisJson(const serial::PortDiagnosis& d) {
  // Made an array at once, so no holders gives [] and not null.
  Json holders = Json::array();
  for (const serial::PortHolder& holder : d.holders) {
    holders.push_back({{"pid", holder.pid}, {"command", holder.command}});
  }
  // Null only when both ids are empty. Inside, pid is the product id, while in holders it is a
  // process id.
  Json usb = nullptr;
  if (!d.port.vendorId.empty() || !d.port.productId.empty()) {
    usb = {{"vid", d.port.vendorId},
           {"pid", d.port.productId},
           {"serial", d.port.serialNumber},
           {"manufacturer", d.port.manufacturer},
           {"product", d.port.product}};
  }
  Json latencyNote = nullptr;
  if (auto slow = serial::SlowLatencyText(d.port.latencyTimerMs, d.port.name)) latencyNote = *slow;
  // An errnum of 0 becomes null, but a latency timer of 0 is printed as 0.
  return Dump(
      {{"port", d.port.name},
       {"device", d.port.devicePath},
       {"state", StateName(d.state)},
       {"reason", serial::DescribeState(d)},
       {"error", d.errnum == 0 ? Json(nullptr) : Json(d.errnum)},
       {"holders", holders},
       {"usb", usb},
       {"latency_timer_ms", d.port.latencyTimerMs ? Json(*d.port.latencyTimerMs) : Json(nullptr)},
       {"latency_note", latencyNote}});
}

std::string GrabberJson(const std::string& grabber) {
  return Dump({{"grabber", grabber}, {"hint", serial::GrabberHint(grabber)}});
}

}  // namespace vexor::flash

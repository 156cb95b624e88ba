// --list-ports --json: the port doctor's findings as JSON Lines, one object per port, then one
// per known port grabber that runs.
#pragma once

#include <string>

#include "PortDiagnosis.h"

namespace vexor::flash {

// {"port", "device", "state" (free, busy, in-use, permission, gone, not-a-serial-port, other),
//  "reason" (the text after "PORT: "), "error" (the system's code, or null), "holders"
//  [{"pid", "command"}], "usb" {vid, pid, serial, manufacturer, product} or null,
//  "latency_timer_ms" (the adapter's latency timer, or null), "latency_note" (what it costs and
//  what to do when it is above 1 ms, or null)}.
std::string DiagnosisJson(const serial::PortDiagnosis& diagnosis);

// {"grabber", "hint"}.
std::string GrabberJson(const std::string& grabber);

}  // namespace vexor::flash

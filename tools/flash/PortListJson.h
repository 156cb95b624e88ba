// --list-ports --json: the port doctor's findings as JSON Lines, one object per port, then one
// per known port grabber that runs.
#pragma once

#include <string>

#include "PortDiagnosis.h"

namespace vexor::flash {

// {"port", "device", "state" (free, busy, permission, gone, not-a-serial-port, other),
//  "reason" (the text after "PORT: "), "error" (the system's code, or null), "holders"
//  [{"pid", "command"}], "usb" {vid, pid, serial, manufacturer, product} or null}.
std::string DiagnosisJson(const serial::PortDiagnosis& diagnosis);

// {"grabber", "hint"}.
std::string GrabberJson(const std::string& grabber);

}  // namespace vexor::flash

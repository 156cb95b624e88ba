// A USB serial adapter's latency timer. The adapter holds what it received until 62 bytes are
// waiting or the timer runs out (16 ms by default), so every short answer from the device comes
// late by up to that much: an update made of many small requests runs near the wire's speed only
// with the timer at 1 ms. The driver keeps the timer (on Linux in sysfs, set through the port's
// low latency mode; on Windows in the registry, set by an administrator); the platform's file
// reads it (SysfsPorts.cpp, Win32Ports.cpp).
#pragma once

#include <optional>
#include <string>

namespace vexor::serial {

// The timer an update wants.
constexpr int kLowLatencyMs = 1;

// The timer of the adapter behind the port now, in milliseconds; nothing when the port's driver
// has none (a pseudo-terminal, an adapter of another kind) or it cannot be read.
std::optional<int> AdapterLatencyMs(const std::string& devicePath);

// What to do about a timer above kLowLatencyMs, for people; on Linux it names the port's short
// name (ttyUSB0) in the sysfs path to write.
std::string LowLatencyAdvice(const std::string& portName);

// "latency timer 16 ms: above 1 ms, each answer from the device waits up to 16 ms; " + advice,
// or "latency timer 1 ms".
std::string LatencyText(int ms, const std::string& portName);

// LatencyText when the timer is known and above kLowLatencyMs (worth a warning); else nothing.
std::optional<std::string> SlowLatencyText(std::optional<int> ms, const std::string& portName);

}  // namespace vexor::serial

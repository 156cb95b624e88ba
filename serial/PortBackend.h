// The platform's part of an open port, one source file per platform (PosixPort.cpp here).
// SerialPort keeps the platform-neutral rules (error texts, the lost state, the handler).
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "UniqueFd.h"

namespace vexor::serial::backend {

// Opens the device and sets it up for the device on the other end: held exclusively,
// 115200 8N1, raw, no flow control, reads returning at once, DTR and RTS low, both queues
// emptied. The descriptor stays non-blocking. On failure returns an invalid descriptor and
// puts the errno of the failing step in *errnum (EWOULDBLOCK when another program holds the
// port's lock).
UniqueFd OpenPort(const std::string& devicePath, int* errnum);

// Writes every byte, waiting while the driver's buffer is full. Returns 0, or the errno of the
// failure; ETIMEDOUT when the driver took no byte for `stall`; ECANCELED as soon as `cancel`
// (a descriptor from OpenWriteCanceller, or -1 for none) has been signalled.
int WriteAll(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds stall,
             int cancel);

// A descriptor that WriteAll watches beside the port, so another thread can end a write that
// waits for room; invalid when the system cannot make one (writes then cannot be cancelled).
UniqueFd OpenWriteCanceller();
// Wakes every write waiting on `cancel`, now and later.
void SignalWriteCanceller(int cancel);

}  // namespace vexor::serial::backend

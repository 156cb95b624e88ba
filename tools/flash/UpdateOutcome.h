// How one update ended: its exit status, the line that says so, and the names its record gives
// it. Every way an update can end is built here, in words the operator and the line's records
// share.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "CheckedImage.h"
#include "LineHandler.h"
#include "PortError.h"
#include "UpdateTally.h"

namespace vexor::flash {

struct UpdateOutcome {
  int status;
  std::string text;  // empty: already told
  // The record's name for how the attempt ended ("port-lost", "image-changed"); null: the
  // status's own.
  const char* result = nullptr;
  std::optional<int> deviceError = std::nullopt;

  // The record's name for how the attempt ended.
  std::string Result() const;
  // Why it failed, in a few words ("device error 11", "port lost").
  std::string FailureText() const;
};

// What the end of a complete update says in one line: bytes served, time, the identity record.
std::string CompletionText(const UpdateTally& tally, const CheckedImage& served,
                           std::chrono::milliseconds elapsed);
// The update ended as it should; `text` says so, or nothing when said already.
UpdateOutcome Completed(std::string text = "");
// The operator asked the program to stop (the status it ends with: 129, 130 or 143).
UpdateOutcome Stopped(int status);
// Why the program was asked to stop, from the status it will end with.
std::string StopText(int status);

// The port `path` could not be opened: the same diagnosis --list-ports gives, from the error of
// this very open.
UpdateOutcome OpenFailed(const std::string& path, const serial::PortError& error);

// No first request within the search limit; anyLine: the device said something all the same.
UpdateOutcome NeverAsked(bool anyLine, std::chrono::milliseconds findTimeout);
// No line within the silence limit once the device had asked; lastBlock: the last block served.
UpdateOutcome WentSilent(std::chrono::milliseconds timeout, std::int32_t lastBlock);
UpdateOutcome PortLost(const serial::PortError& error);
// The image was refused before the device got any of it: trust is configured and it is not
// trusted (why: the reason, naming the file).
UpdateOutcome Untrusted(std::string why);
// The device asked for its identity record with part of the firmware never served to it.
UpdateOutcome Incomplete(const std::string& coverage);

// The end a handled line brings (a device error, the image gone, changed, refused or short);
// nothing when the update goes on. imagePath: the image the update serves.
std::optional<UpdateOutcome> OutcomeOfLine(const LineResult& result, const std::string& imagePath);

}  // namespace vexor::flash

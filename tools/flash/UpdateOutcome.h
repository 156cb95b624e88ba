// How one update ended: its exit status, the line that says so, and the names its record gives
// it. Every way an update can end is built here, in words the operator and the line's records
// share.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "CheckedImage.h"
#include "LineHandler.h"
#include "PortError.h"
#include "UpdateTally.h"

namespace vexor::flash {

struct UpdateOutcome {
  int status;
  // The reason, short enough for one line after the port; empty: already told.
  std::string text;
  // What a closer look wants (bytes served, times, the device's own words): shown with -v.
  std::string details = {};
  // The record's name for how the attempt ended ("port-lost", "image-changed"); null: the
  // status's own.
  const char* result = nullptr;
  std::optional<int> deviceError = std::nullopt;

  // The record's name for how the attempt ended.
  std::string Result() const;
  // Why it failed, in a few words ("device error 11", "port lost").
  std::string FailureText() const;
};

// The word an outcome line starts with, four columns wide: "OK  ", "FAIL", or "STOP" for a stop
// of any kind.
std::string_view OutcomeWord(int status);

// The outcome's line: "OK", "FAIL" or "STOP" (a stop of any kind), the port's display name,
// the reason; with verbose, the details on a line of their own below it.
std::string OutcomeLine(const UpdateOutcome& outcome, std::string_view port, bool verbose);

// How far an update got, for a line that says where it ended: "while searching", or "after
// block 12 (30%)" by the share of the region served.
std::string ReachedText(bool asked, std::int32_t lastBlock, const UpdateTally& tally);

// A complete update: "updated in 3.2 s", and as details the bytes served and the identity record.
UpdateOutcome Completed(const UpdateTally& tally, const CheckedImage& served,
                        std::chrono::milliseconds elapsed);
// The update ended as it should, said already (test mode).
UpdateOutcome Completed();
// The operator asked the program to stop (the status it ends with: 129, 130 or 143); reached:
// how far the update got (ReachedText).
UpdateOutcome Stopped(int status, const std::string& reached);
// Why the program was asked to stop, from the status it will end with: "interrupted (SIGINT)".
std::string StopText(int status);

// The port `path` could not be opened: the same diagnosis --list-ports gives, from the error of
// this very open.
UpdateOutcome OpenFailed(const std::string& path, const serial::PortError& error);

// No first request within the search limit; anyLine: the device said something all the same.
UpdateOutcome NeverAsked(bool anyLine, std::chrono::milliseconds findTimeout);
// No line within the silence limit once the device had asked; reached: how far it got.
UpdateOutcome WentSilent(std::chrono::milliseconds timeout, const std::string& reached);
// "port COM7 lost: device hung up": the port by the name people know it by.
std::string PortLostText(const std::string& path, const serial::PortError& error);
UpdateOutcome PortLost(const std::string& path, const serial::PortError& error);
// The image was refused before the device got any of it: trust is configured and it is not
// trusted (why: the reason, naming the file).
UpdateOutcome Untrusted(std::string why);
// The device asked for its identity record with part of the firmware never served to it.
UpdateOutcome Incomplete(const std::string& coverage);

// The end a handled line brings (a device error, the image gone, changed, refused or short);
// nothing when the update goes on. imagePath: the image the update serves.
std::optional<UpdateOutcome> OutcomeOfLine(const LineResult& result, const std::string& imagePath);

}  // namespace vexor::flash

// vexor-flash's exit statuses, the one place they are defined: the constants the code returns,
// and the table --help prints (docs and README point to --help).
//
// With several ports the program's status is the worst of the ports' statuses, and "worst" is
// simply the largest number: the statuses are ordered by how little is known of the device's
// state afterwards. A stop (129, 130, 143) is 128 + the signal's number, as a shell reports it.
#pragma once

#include <algorithm>
#include <string_view>

namespace vexor::flash::exit_code {

// The numbers; what each means is in kTable below.
inline constexpr int kOk = 0;
inline constexpr int kOpenFailed = 1;
inline constexpr int kDeviceError = 2;
inline constexpr int kImageMissing = 3;
inline constexpr int kTimeout = 4;
inline constexpr int kIncomplete = 5;
inline constexpr int kUntrusted = 6;
inline constexpr int kRecordLost = 7;
inline constexpr int kUsage = 64;
inline constexpr int kHungUp = 129;
inline constexpr int kInterrupted = 130;
inline constexpr int kTerminated = 143;

// One status as --help shows it: its number, a short name (the record's result for the statuses
// an update can end with), and its meaning in a line or two (wrapped by --help).
struct ExitStatus {
  int code;
  std::string_view name;
  std::string_view meaning;
};

inline constexpr ExitStatus kTable[] = {
    {kOk, "ok", "update complete: identity record sent, test mode reached"},
    {kOpenFailed, "open-failed", "a port could not be opened"},
    {kDeviceError, "device-error",
     "the device reported an error (other than code 10, which is ignored)"},
    // A device cut off in mid-update holds part of a new image.
    {kImageMissing, "image-missing",
     "the image is missing or unreadable (at the start or at a block request), another file was "
     "found in its place mid-update, or it ended before a block asked for"},
    // Nobody knows what the device received.
    {kTimeout, "timeout",
     "the device never asked within --find-timeout, went silent for --timeout, or the port was "
     "lost"},
    // The identity record was withheld, so the device does not believe a partial image whole.
    {kIncomplete, "incomplete", "the firmware was not served whole (without --allow-incomplete)"},
    // Nothing went to the device: the image was refused before its first block.
    {kUntrusted, "untrusted",
     "untrusted image: with trust configured (--trust, VEXOR_TRUSTED_KEYS, --expect-sha256) the "
     "image is unsigned, signed by a key not trusted, changed since it was signed or not the "
     "expected release, or a trusted-keys file cannot be read; nothing was sent"},
    // The devices may be fine, but the line's account of them is not.
    {kRecordLost, "record-lost",
     "a record could not be written to the --report file (at the start: nothing was sent)"},
    {kUsage, "usage", "usage error"},  // sysexits' EX_USAGE: nothing was done
    {kHungUp, "hung-up", "the terminal hung up (SIGHUP); on Windows the console closed"},
    {kInterrupted, "interrupted",
     "interrupted by Ctrl-C (SIGINT); on Windows by Ctrl-C or Ctrl-Break"},
    {kTerminated, "terminated", "asked to end (SIGTERM)"},
};

// The name of a status in kTable; "" for any other number.
inline constexpr std::string_view NameOf(int code) {
  for (const ExitStatus& status : kTable) {
    if (status.code == code) return status.name;
  }
  return {};
}

inline constexpr int Worst(int a, int b) {
  return std::max(a, b);
}

}  // namespace vexor::flash::exit_code

// vexor-flash's exit statuses, the one place they are defined. --help and docs/flasher.md show
// the same table; the tests check each one.
//
// With several ports the program's status is the worst of the ports' statuses, and "worst" is
// simply the largest number: the statuses are ordered by how little is known of the device's
// state afterwards.
//   0   the update completed: nothing to do.
//   1   a port could not be opened: nothing was sent to that device.
//   2   the device refused and said why: it knows its state, the operator reads the reason.
//   3   the image could not be served: missing or unreadable at the start (nothing sent); at a
//       block request gone or unreadable, refused by the check at the first request (nothing
//       sent), replaced by another file in mid-update, or ending before a block the device
//       asked for (a short read): a device cut off in mid-update holds part of a new image.
//   4   the device never asked, or the link went silent or away in mid-update: nobody knows
//       what the device received.
//   5   the device asked for its identity record, but part of the firmware was never served
//       to it: the record was withheld, so the device does not believe a partial image whole
//       (--allow-incomplete sends it and makes this a warning).
//   7   a record could not be written to the --report file: the devices may be fine, but the
//       line's account of them is not (nothing was touched when the file was unusable at the
//       start).
//   64  the command line was wrong (sysexits' EX_USAGE): nothing was done.
//   129 the terminal went away (SIGHUP: a dropped SSH session; on Windows the console closed),
//   130 the operator interrupted (Ctrl-C),
//   143 the program was told to end (SIGTERM): in each case unfinished updates were cut off
//       wherever they stood, and the status is 128 + the signal's number, as a shell reports it.
#pragma once

#include <algorithm>

namespace vexor::flash::exit_code {

inline constexpr int kOk = 0;             // identity record for block 999 sent (test mode reached)
inline constexpr int kOpenFailed = 1;     // a port could not be opened
inline constexpr int kDeviceError = 2;    // the device reported an error other than code 10
inline constexpr int kImageMissing = 3;   // the image missing, unreadable, refused, changed, short
inline constexpr int kTimeout = 4;        // no request in time, silence, or the port was lost
inline constexpr int kIncomplete = 5;     // the payload not served whole (no --allow-incomplete)
inline constexpr int kRecordLost = 7;     // a record could not be written to --report
inline constexpr int kUsage = 64;         // a wrong command line
inline constexpr int kHungUp = 129;       // SIGHUP, or the console closed, before the end
inline constexpr int kInterrupted = 130;  // Ctrl-C (SIGINT, Ctrl-Break) before the update ended
inline constexpr int kTerminated = 143;   // SIGTERM before the update ended

inline constexpr int Worst(int a, int b) {
  return std::max(a, b);
}

}  // namespace vexor::flash::exit_code

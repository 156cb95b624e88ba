/*
 * Formats numbers and port paths into short texts for one terminal line. FormatProgress is built
 * on FormatRate and FormatDuration, and PortShortName on PortDisplayName, so a change to a helper
 * shows in both places. Nothing here keeps state or prints.
 */
#include "TerminalText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vexor::flash {

std::string FormatRate(double bytesPerSecond) {
  char text[32];
  if (bytesPerSecond < 1024) {
    std::snprintf(text, sizeof text, "%.0f B/s", bytesPerSecond);
  } else if (bytesPerSecond < 1024.0 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB/s", bytesPerSecond / 1024);
  } else {
    std::snprintf(text, sizeof text, "%.1f MiB/s", bytesPerSecond / (1024.0 * 1024));
  }
  return text;
}

std::string FormatDuration(double seconds) {
  // Negative input becomes zero, and any fraction counts as a full second: 6.2 gives 7, shown as
  // "0:07".
  const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

std::string FormatProgress(std::int64_t done, std::int64_t total,
                           std::chrono::milliseconds elapsed) {
  // The gauge clamps its progress; so does the line, or a tail request would read over 100%.
  if (total < 0) total = 0;
  // Needs the total to be non-negative already, as clamp requires low not above high.
  done = std::clamp<std::int64_t>(done, 0, total);
  const std::int64_t percent = total > 0 ? done * 100 / total : 0;
  char head[96];
  std::snprintf(head, sizeof head, "%3lld%%  %lld of %lld bytes", static_cast<long long>(percent),
                static_cast<long long>(done), static_cast<long long>(total));
  std::string text = head;
  const double seconds = static_cast<double>(elapsed.count()) / 1000.0;
  // Also keeps the divisions below from a zero time or a zero rate.
  if (done <= 0 || seconds <= 0) return text + "  -- B/s  --:-- left";
  const double rate = static_cast<double>(done) / seconds;
  // With 30720 of 102400 bytes after 3000 ms the rate is 10240, so this reads "10.0 KiB/s  0:07
  // left", from 71680 / 10240.
  return text + "  " + FormatRate(rate) + "  " +
         FormatDuration(static_cast<double>(total - done) / rate) + " left";
}

std::string PortDisplayName(std::string_view path) {
  // The device namespace's prefix opens COM10 and above; people never type it.
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (path.substr(0, kDevicePrefix.size()) == kDevicePrefix)
    path.remove_prefix(kDevicePrefix.size());
  return EscapeControls(path);
}

std::string PortShortName(std::string_view path) {
  const std::string name = PortDisplayName(path);
  const std::size_t slash = name.find_last_of('/');
  // A name without a slash, such as "COM7", stays whole.
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string TallyText(int updated, int failed, int running) {
  return "OK " + std::to_string(updated) + "  FAIL " + std::to_string(failed) + "  running " +
         std::to_string(running);
}

}  // namespace vexor::flash

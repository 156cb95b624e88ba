/*
 * Compares a received identity record with what the device expects and reports the first
 * difference as text. CheckIdentityRecord tests the size, then every byte outside the stamp, then
 * assembles the stamp and passes it through UnpackDateTime to CheckStamp. An empty problem string
 * means success throughout, and the verdict becomes ok only at the very end.
 */
#include "RecordChecker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ImageContainer.h"
#include "Messages.h"

namespace vexor::sim {
namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

std::string ByteText(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

// Seconds on a calendar with no time zone: both sides are local time, so differences are right
// apart from a daylight-saving shift, which the one-day margin swallows.
std::int64_t CalendarSeconds(const LocalDateTime& when) {
  using namespace std::chrono;
  sys_days date = year_month_day{year{when.year}, month{static_cast<unsigned>(when.month)},
                                 day{static_cast<unsigned>(when.day)}};
  return static_cast<std::int64_t>(date.time_since_epoch().count()) * kSecondsPerDay +
         when.hour * 3600 + when.minute * 60 + when.second;
}

bool IsCalendarDate(int fullYear, int month, int day) {
  using namespace std::chrono;
  // The range test comes first because the chrono month and day types hold only small values
  // dependably. ok() then rejects dates such as 30 February, and 29 February outside leap years.
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  return year_month_day{year{fullYear}, std::chrono::month{static_cast<unsigned>(month)},
                        std::chrono::day{static_cast<unsigned>(day)}}
      .ok();
}

// The stamp holds only the year mod 100; the century is the one that puts it nearest to now.
int FullYear(int yearMod100, int nowYear) {
  // Starts in the current century and moves only if a neighbour is strictly nearer. With now 2099
  // and a stamp year of 1, best starts at 2001, 98 years off; 2101 is 2 years off and wins. On a
  // tie, such as 0 in 2050, the current century stays.
  int best = nowYear - nowYear % 100 + yearMod100;
  for (int candidate : {best - 100, best + 100}) {
    if (std::abs(candidate - nowYear) < std::abs(best - nowYear)) best = candidate;
  }
  return best;
}

// Returns what is wrong, or an empty string. `out` is filled before most checks, since the day
// check needs the full year, so it can hold an impossible date when a problem is returned. The
// range checks must precede CalendarSeconds, which relies on a real date.
std::string CheckStamp(const UnpackedStamp& s, const LocalDateTime& now, LocalDateTime& out) {
  if (s.yearMod100 > 99) return "year field " + std::to_string(s.yearMod100) + " is over 99";
  out = {FullYear(s.yearMod100, now.year), s.month, s.day, s.hour, s.minute, s.second};
  if (s.month < 1 || s.month > 12) return "month field " + std::to_string(s.month) + " is not 1-12";
  if (!IsCalendarDate(out.year, s.month, s.day)) {
    return "day field " + std::to_string(s.day) + " is not a day of " + std::to_string(out.year) +
           "-" + std::to_string(s.month);
  }
  if (s.hour > 23) return "hour field " + std::to_string(s.hour) + " is over 23";
  if (s.minute > 59) return "minute field " + std::to_string(s.minute) + " is over 59";
  // The seconds were doubled on unpacking, so halving them reports the field as it was sent: a raw
  // 30 arrives here as 60.
  if (s.second > 59) return "seconds field " + std::to_string(s.second / 2) + " is over 29";
  // A difference of exactly one day, either way, still passes.
  if (std::llabs(CalendarSeconds(out) - CalendarSeconds(now)) > kSecondsPerDay) {
    return FormatDateTime(out) + " is more than a day from the local time " + FormatDateTime(now);
  }
  return {};
}

}  // namespace

std::string DeviceNameOf(std::string_view description) {
  // The record has room for this much of the name; the rest never reaches the device.
  return std::string(DeviceName(description).substr(0, kIdentityRecordSize));
}

UnpackedStamp UnpackDateTime(std::uint32_t packed) {
  auto field = [packed](int shift, int bits) {
    return static_cast<int>((packed >> shift) & ((1u << bits) - 1));
  };
  // For example, 0x306F53CA gives year 24, month 3, day 15, hour 10, minute 30 and a seconds field
  // of 10, which becomes 20.
  return {field(25, 7), field(21, 4), field(16, 5), field(11, 5), field(5, 6), field(0, 5) * 2};
}

RecordVerdict CheckIdentityRecord(std::span<const std::uint8_t> record, std::string_view name,
                                  const LocalDateTime& now) {
  RecordVerdict verdict;
  if (record.size() != kIdentityRecordSize) {
    verdict.problem = "the record has " + std::to_string(record.size()) + " bytes, expected " +
                      std::to_string(kIdentityRecordSize);
    return verdict;
  }
  const std::size_t stampEnd = kIdentityStampOffset + 4;
  for (std::size_t i = 0; i < kIdentityRecordSize; ++i) {
    // The stamp overlays the name rather than shifting it: after a long name's first 58
    // characters, byte 62 is compared with name[62], and characters 58 to 61 are not checked.
    if (i >= kIdentityStampOffset && i < stampEnd) continue;
    bool inName = i < name.size();
    auto expected = inName ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{0};
    if (record[i] == expected) continue;
    verdict.problem =
        "byte " + std::to_string(i) + " is " + ByteText(record[i]) + ", expected " +
        ByteText(expected) +
        (inName ? " (device name \"" + std::string(name) + "\")" : std::string(" (zero padding)"));
    return verdict;
  }
  std::uint32_t packed = 0;
  // Goes from the highest byte down because the stamp is little-endian: bytes CA 53 6F 30 become
  // 0x306F53CA.
  for (int i = 3; i >= 0; --i) packed = packed << 8 | record[kIdentityStampOffset + i];
  std::string stampProblem = CheckStamp(UnpackDateTime(packed), now, verdict.stamp);
  if (!stampProblem.empty()) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", packed);
    verdict.problem = std::string("time stamp ") + hex + " at bytes 58-61: " + stampProblem;
    return verdict;
  }
  verdict.ok = true;
  return verdict;
}

std::string FormatDateTime(const LocalDateTime& when) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.year, when.month, when.day,
                when.hour, when.minute, when.second);
  return text;
}

}  // namespace vexor::sim

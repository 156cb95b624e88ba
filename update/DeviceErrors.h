// What the device's error codes mean: the reason the window shows (Windows-1251, Russian) and
// its English gloss for the command line. Code 10 is not an error the update stops for.
#pragma once

#include <cstdint>
#include <string_view>

#include "Texts.h"

namespace vexor {

inline constexpr std::int32_t kIgnoredErrorCode = 10;

struct DeviceErrorMeaning {
  std::string_view reason;  // Windows-1251, as the error dialog shows it
  std::string_view gloss;   // English
};

constexpr DeviceErrorMeaning MeaningOfDeviceError(std::int32_t code) {
  switch (code) {
    case 1:
      return {texts::kReasonModel, "model mismatch"};
    case 2:
      return {texts::kReasonNumber, "number mismatch"};
    case 11:
      return {texts::kReasonIntegrity, "data integrity violated"};
    default:
      return {texts::kReasonUnknown, "unknown error"};
  }
}

}  // namespace vexor

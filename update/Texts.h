// The program's own texts that reach the display, as the single-byte Windows-1251 bytes the
// display operations take. The Cyrillic ones are spelled out as bytes; each carries its reading.
#pragma once

#include <string_view>

namespace vexor::texts {

inline constexpr std::string_view kStep1 = "UpLoad step 1 of 4";
inline constexpr std::string_view kStep2 = "UpLoad step 2 of 4";
inline constexpr std::string_view kStep3 = "UpLoad step 3 of 4";
inline constexpr std::string_view kStep4 = "UpLoad step 4 of 4";
inline constexpr std::string_view kSelectPort = "Select COM port";
inline constexpr std::string_view kSearchingDevice = "Searching device to ";
inline constexpr std::string_view kProgramming = "Programming...";
inline constexpr std::string_view kTestMode = "Test mode";
inline constexpr std::string_view kErrorOpenFile = "Error open file ";
inline constexpr std::string_view kImageChanged = "the image changed during the update";

// "Ошибка "
inline constexpr std::string_view kErrorPrefix = "\xce\xf8\xe8\xe1\xea\xe0\x20";
// "Несоответствие модели" (code 1: model mismatch)
inline constexpr std::string_view kReasonModel =
    "\xcd\xe5\xf1\xee\xee\xf2\xe2\xe5\xf2\xf1\xf2\xe2\xe8\xe5\x20\xec\xee\xe4\xe5\xeb\xe8";
// "Несоответствие номера" (code 2: number mismatch)
inline constexpr std::string_view kReasonNumber =
    "\xcd\xe5\xf1\xee\xee\xf2\xe2\xe5\xf2\xf1\xf2\xe2\xe8\xe5\x20\xed\xee\xec\xe5\xf0\xe0";
// "Нарушена целостность данных" (code 11: data integrity violated)
inline constexpr std::string_view kReasonIntegrity =
    "\xcd\xe0\xf0\xf3\xf8\xe5\xed\xe0\x20\xf6\xe5\xeb\xee\xf1\xf2\xed\xee\xf1\xf2\xfc\x20\xe4\xe0"
    "\xed\xed\xfb\xf5";
// "Неизвестная ошибка" (any other code: unknown error)
inline constexpr std::string_view kReasonUnknown =
    "\xcd\xe5\xe8\xe7\xe2\xe5\xf1\xf2\xed\xe0\xff\x20\xee\xf8\xe8\xe1\xea\xe0";
// "нет доступа к " (no access to)
inline constexpr std::string_view kNoAccessTo = "\xed\xe5\xf2\x20\xe4\xee\xf1\xf2\xf3\xef\xe0\x20\xea\x20";
// "файл рано окончился " (file ended early)
inline constexpr std::string_view kFileEndedEarly =
    "\xf4\xe0\xe9\xeb\x20\xf0\xe0\xed\xee\x20\xee\xea\xee\xed\xf7\xe8\xeb\xf1\xff\x20";
// "Поиск порта" (port search)
inline constexpr std::string_view kPortSearch = "\xcf\xee\xe8\xf1\xea\x20\xef\xee\xf0\xf2\xe0";

}  // namespace vexor::texts

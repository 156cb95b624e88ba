// The fields of one record line that the database's columns hold, read without building the
// whole document: a fleet's day is millions of lines, and most of each line is only kept as text.
#pragma once

#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

namespace vexor::records {

// Each field's text lives in the memory the reader gives (a batch's): a batch of 50,000 records
// is then a few large blocks instead of half a million small strings to make and free.
struct RecordFields {
  std::string_view id;
  std::string_view time;  // ISO 8601 UTC; its first 10 characters are the day
  std::string_view station, image, workOrder, slot, result, reason;  // '' where none
  std::optional<std::string_view> port, usbSerial;
  std::optional<std::string_view> seconds;  // the number as JSON text, where it is a number
};

// The fields of `line`, their texts kept in `texts`, or why the line is no record (in words that
// follow "line N "). A value that is not text (a slot given as a number, say) is kept as its
// JSON text.
std::optional<RecordFields> ReadRecordFields(std::string_view line,
                                             std::pmr::memory_resource& texts, std::string* why);

// A copy of `text` in `texts`.
std::string_view KeepText(std::string_view text, std::pmr::memory_resource& texts);

}  // namespace vexor::records

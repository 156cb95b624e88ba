// The fields of one record line that the database's columns hold, read without building the
// whole document: a fleet's day is millions of lines, and most of each line is only kept as text.
#pragma once

#include <optional>
#include <string>

namespace vexor::records {

struct RecordFields {
  std::string id;
  std::string time;  // ISO 8601 UTC; its first 10 characters are the day
  std::string station, image, workOrder, slot, result, reason;  // '' where the record has none
  std::optional<std::string> port, usbSerial;
  std::optional<std::string> seconds;  // the number as JSON text, where it is a number
};

// The fields of `line`, or why the line is no record (in words that follow "line N ").
// A value that is not text (a slot given as a number, say) is kept as its JSON text.
std::optional<RecordFields> ReadRecordFields(const std::string& line, std::string* why);

}  // namespace vexor::records

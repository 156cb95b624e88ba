// Where each attempt's record goes: appended to the --report file (on the disk before the worker
// moves on) and, with --json, printed. No record may be lost silently: the report file is checked
// before any device is touched, a record that cannot be appended is held and tried again, and
// whatever is still held at the end is printed on standard error and makes the exit status
// kRecordLost.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Printer.h"
#include "UpdateRecord.h"

namespace vexor::flash {

class RecordSink {
 public:
  RecordSink(std::optional<std::string> report, bool json, Printer& printer);

  bool Wanted() const { return report_.has_value() || json_; }

  // Before any device is touched: the report file opened (made when missing) and closed again.
  // Empty when it can be written to (or there is none); otherwise why not.
  std::string CheckReport() const;

  // Any thread: the record printed (--json) and appended. When it cannot be appended, it is held
  // and the reason said once per failure, naming the port.
  void Take(const UpdateRecord& record);

  // Appends the records held, oldest first, while they go; true when none is held any more.
  bool RetryHeld();

  // The end: one last try; what is still held is printed on standard error, so the operator can
  // still save it. Returns kRecordLost when a record is lost so, else kOk.
  int Finish();

  const std::string& ReportPath() const;

 private:
  bool Append(const std::string& line, std::string* error);

  std::optional<std::string> report_;
  bool json_;
  Printer& printer_;
  std::mutex mutex_;               // one append at a time, in the order the attempts ended
  std::vector<std::string> held_;  // record lines not appended yet, oldest first
};

}  // namespace vexor::flash

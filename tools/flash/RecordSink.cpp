/*
 * Prints and appends attempt records, keeping in memory the lines the file did not take. Taking,
 * retrying and finishing share that list under one mutex, and a new line goes straight to the file
 * only while the list is empty.
 */
#include "RecordSink.h"

#include <stdexcept>

#include "ExitCodes.h"
#include "FileWrite.h"

namespace vexor::flash {

RecordSink::RecordSink(std::optional<std::string> report, bool json, Printer& printer)
    : report_(std::move(report)), json_(json), printer_(printer) {}

std::string RecordSink::CheckReport() const {
  if (!report_) return {};
  try {
    CheckAppendable(*report_);
    return {};
  } catch (const std::exception& error) {
    return error.what();
  }
}

// Call with mutex_ held and a report set: report_ is dereferenced unchecked. error is written only
// on failure.
bool RecordSink::Append(const std::string& line, std::string* error) {
  try {
    AppendDurably(*report_, line + "\n");
    return true;
  } catch (const std::exception& failure) {
    *error = failure.what();
    return false;
  }
}

void RecordSink::Take(const UpdateRecord& record) {
  const std::string line = RecordJson(record);
  // Printed before the lock is taken, so with parallel ports the printed order can differ from the
  // file's.
  if (json_) printer_.Record(line);
  if (!report_) return;
  std::lock_guard lock(mutex_);
  std::string error;
  // Behind records already held, so the file keeps the order the attempts ended in.
  if (held_.empty() && Append(line, &error)) return;
  held_.push_back(line);
  // Still empty when Append was not tried, because older lines were waiting.
  if (error.empty()) error = "earlier records are still waiting to be written";
  printer_.Outcome("[" + record.port + "] ", "record not written: " + error, true);
}

bool RecordSink::RetryHeld() {
  std::lock_guard lock(mutex_);
  if (held_.empty()) return true;
  // Counted now, as the list is empty when the message is built. A line is erased only once
  // appended; the first failure ends the loop and keeps the rest in order.
  const std::size_t had = held_.size();
  std::string error;
  while (!held_.empty() && Append(held_.front(), &error)) held_.erase(held_.begin());
  if (held_.empty()) {
    printer_.Outcome("",
                     "records are written again: " + std::to_string(had) + " held " +
                         (had == 1 ? "record" : "records") + " appended to " + *report_,
                     false);
  }
  return held_.empty();
}

int RecordSink::Finish() {
  if (RetryHeld()) return exit_code::kOk;
  // RetryHeld has released the mutex, which is not recursive, so this lock must not move above
  // that call.
  std::lock_guard lock(mutex_);
  printer_.Outcome("",
                   std::to_string(held_.size()) + (held_.size() == 1 ? " record" : " records") +
                       " could not be written to " + *report_ +
                       "; here they are as the file would hold them:",
                   true);
  for (const std::string& line : held_) printer_.Outcome("", line, true);
  return exit_code::kRecordLost;
}

const std::string& RecordSink::ReportPath() const {
  // Static, so the returned reference stays valid when there is no report.
  static const std::string none;
  return report_ ? *report_ : none;
}

}  // namespace vexor::flash

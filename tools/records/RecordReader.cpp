#include "RecordReader.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace vexor::records {

RecordReader::RecordReader(std::vector<std::string> files,
                           std::function<void(const std::string&)> onSkipped)
    : files_(std::move(files)), onSkipped_(std::move(onSkipped)) {}

bool RecordReader::OpenNextFile() {
  if (in_.is_open()) {
    if (in_.bad()) throw std::runtime_error("cannot read " + file_ + ": " + std::strerror(errno));
    in_.close();
  }
  if (nextFile_ == files_.size()) return false;
  file_ = files_[nextFile_++];
  in_.clear();
  in_.open(file_, std::ios::binary);
  if (!in_) throw std::runtime_error("cannot read " + file_ + ": " + std::strerror(errno));
  number_ = 0;
  return true;
}

namespace {

// The key of the unit the record is an attempt on: its USB serial where the device has one, else
// the attempt is a unit of its own.
std::string_view UnitKey(const RecordFields& f, std::pmr::memory_resource& texts) {
  const std::string_view prefix = f.usbSerial ? "serial:" : "id:";
  const std::string_view name = f.usbSerial ? *f.usbSerial : f.id;
  char* key = static_cast<char*>(texts.allocate(prefix.size() + name.size(), 1));
  std::memcpy(key, prefix.data(), prefix.size());
  std::memcpy(key + prefix.size(), name.data(), name.size());
  return {key, prefix.size() + name.size()};
}

}  // namespace

void RecordReader::Skipped(const std::string& why) {
  if (onSkipped_) onSkipped_(file_ + ": line " + std::to_string(number_) + " " + why);
}

Batch RecordReader::Next(std::size_t most) {
  Batch batch;
  batch.records.reserve(most);
  std::unordered_set<std::string_view> ids;  // a file named twice brings each id twice
  ids.reserve(most);
  while (batch.records.size() < most) {
    if (!in_.is_open() || !std::getline(in_, line_)) {
      if (!OpenNextFile()) break;
      continue;
    }
    ++number_;
    if (line_.empty()) continue;
    if (in_.eof()) {
      // No line end after it: the station was cut off while appending. The rest of it comes
      // with the next append, or never; either way it is not a record yet.
      ++torn_;
      Skipped("is torn (no line end: the station stopped mid-write); skipped, it loads once whole");
      continue;  // the file's end: getline fails next
    }
    std::string why;
    std::optional<RecordFields> fields = ReadRecordFields(line_, *batch.texts, &why);
    if (!fields) {
      ++malformed_;
      Skipped(why + "; skipped");
      continue;
    }
    ++read_;
    if (!ids.insert(fields->id).second) continue;
    batch.records.push_back(
        {*fields, KeepText(line_, *batch.texts), UnitKey(*fields, *batch.texts)});
  }
  return batch;
}

}  // namespace vexor::records

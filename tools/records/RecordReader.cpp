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

void RecordReader::Skipped(const std::string& why) {
  if (onSkipped_) onSkipped_(file_ + ": line " + std::to_string(number_) + " " + why);
}

std::vector<Incoming> RecordReader::Next(std::size_t most) {
  std::vector<Incoming> batch;
  batch.reserve(most);
  std::unordered_set<std::string> ids;  // a file named twice brings each id twice
  while (batch.size() < most) {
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
    std::optional<RecordFields> fields = ReadRecordFields(line_, &why);
    if (!fields) {
      ++malformed_;
      Skipped(why + "; skipped");
      continue;
    }
    ++read_;
    if (!ids.insert(fields->id).second) continue;
    batch.push_back({std::move(*fields), line_});  // a copy: line_ keeps its capacity
  }
  return batch;
}

}  // namespace vexor::records

// Reads record files line by line into batches for the loader: whole records only, each id
// once a batch, every line that is no record named as it is met.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "RecordFields.h"

namespace vexor::records {

// A record read from a file: its columns' fields and the line as the station wrote it, their
// texts in the batch's memory.
struct Incoming {
  RecordFields fields;
  std::string_view line;
  std::string_view unitKey;  // "serial:" and the USB serial, else "id:" and the id
};

// Records read together, with the memory their texts live in: freed as a few large blocks with
// the batch.
struct Batch {
  std::vector<Incoming> records;
  std::unique_ptr<std::pmr::monotonic_buffer_resource> texts =
      std::make_unique<std::pmr::monotonic_buffer_resource>(std::size_t{1} << 20);
};

class RecordReader {
 public:
  // `onSkipped` gets each line skipped, in words ("FILE: line 7 is ...").
  RecordReader(std::vector<std::string> files, std::function<void(const std::string&)> onSkipped);

  // The next records, at most `most`, each id once; none after the last file's end. Throws
  // std::runtime_error when a file cannot be read.
  Batch Next(std::size_t most);

  std::int64_t read() const { return read_; }            // whole records
  std::int64_t torn() const { return torn_; }            // last lines cut off mid-write
  std::int64_t malformed() const { return malformed_; }  // lines that are no record

 private:
  bool OpenNextFile();
  void Skipped(const std::string& why);

  std::vector<std::string> files_;
  std::function<void(const std::string&)> onSkipped_;
  std::size_t nextFile_ = 0;
  std::ifstream in_;
  std::string file_;
  std::int64_t number_ = 0;  // the line's number in file_
  std::string line_;
  std::int64_t read_ = 0, torn_ = 0, malformed_ = 0;
};

}  // namespace vexor::records

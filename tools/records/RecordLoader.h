// Loads JSON Lines record files into the database: each record once, by its id, however often a
// file is loaded and however many loaders run at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Database.h"

namespace vexor::records {

struct LoadCounts {
  std::int64_t read = 0;       // whole records read
  std::int64_t added = 0;      // new to the database
  std::int64_t torn = 0;       // last lines cut off mid-write: skipped until whole
  std::int64_t malformed = 0;  // lines that are no record: skipped, named
};

struct LoadSettings {
  std::size_t batchRecords = 50000;  // records per transaction
  // Each line skipped, in words ("FILE: line 7 is ..."), as it is met: called on the thread that
  // reads the files, one call at a time.
  std::function<void(const std::string&)> onSkipped;
};

// Throws DatabaseError, or std::runtime_error when a file cannot be read.
LoadCounts LoadFiles(Database& db, const std::vector<std::string>& files,
                     const LoadSettings& settings);
// The same over several connections to one database, each storing batches of its own: on
// PostgreSQL, one writes its records while another works out its units and tally.
LoadCounts LoadFiles(const std::vector<Database*>& connections,
                     const std::vector<std::string>& files, const LoadSettings& settings);

}  // namespace vexor::records

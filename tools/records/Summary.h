// What the records say: passed, failed, first-pass yield, units per hour and failures by reason,
// in all or per station, image, day, work order or slot. Read from the tally the loader keeps,
// so its cost follows the number of groups, not of records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Database.h"

namespace vexor::records {

struct GroupFigures {
  std::string key;  // the group's station, image, ...; "" for all
  std::int64_t attempts = 0;
  std::int64_t passed = 0;
  std::int64_t failed = 0;
  std::int64_t units = 0;           // units whose first attempt is in the group
  std::int64_t firstPasses = 0;     // of them, those whose first attempt passed
  std::string firstTime, lastTime;  // the earliest and latest attempt's start (UTC)

  // first passes / units; none without units.
  std::optional<double> FirstPassYield() const;
  // Passed units an hour, over the span from the first attempt to the last (a minute at least).
  double UnitsPerHour() const;
};

struct FailureFigures {
  std::string result, reason;
  std::int64_t count = 0;
};

struct SummaryQuery {
  std::string by;     // "", "station", "image", "day", "work-order", "slot"
  std::string since;  // "": all; else a UTC date, YYYY-MM-DD: records of that day on
};

struct Summary {
  std::vector<GroupFigures> groups;  // by the key, in its order; empty without `by`
  GroupFigures total;
  std::vector<FailureFigures> failures;  // the most frequent first
};

// The column a --by name stands for; none for a name it does not know.
std::optional<std::string> GroupColumn(const std::string& by);

Summary ReadSummary(Database& db, const SummaryQuery& query);
// Only the groups of one column (as GroupColumn gives it), in its order; since as in the query.
std::vector<GroupFigures> ReadGroups(Database& db, const std::string& column,
                                     const std::string& since);

std::string SummaryText(const Summary& summary, const SummaryQuery& query);
std::string SummaryJson(const Summary& summary, const SummaryQuery& query);

}  // namespace vexor::records

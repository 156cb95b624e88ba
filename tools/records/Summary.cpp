/*
 * Turns the tally table into yield and failure figures and prints them as a text table or as JSON.
 * ReadSummary sends one query for the total, one for the groups if a grouping is asked for, and
 * one for the failures, all with the same day filter. Figures maps a result row to GroupFigures,
 * and the rates are worked out from those counts only when the output is written.
 */
#include "Summary.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>

#include "NumberText.h"

namespace vexor::records {
namespace {

// SUM over no rows is NULL, which counts as 0 here.
std::int64_t Number(const std::optional<std::string>& text) {
  return text ? std::stoll(*text) : 0;
}

// Seconds since the epoch of "2026-12-16T10:57:09Z"; 0 for anything else.
std::int64_t EpochSeconds(const std::string& text) {
  int y, mo, d, h, mi, s;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
  using namespace std::chrono;
  const sys_days day{year{y} / month{static_cast<unsigned>(mo)} / static_cast<unsigned>(d)};
  return day.time_since_epoch().count() * 86400LL + h * 3600 + mi * 60 + s;
}

// Makes an SQL string literal by doubling each single quote: a'b becomes 'a''b'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Days are YYYY-MM-DD text, whose alphabetical order is their date order, so a plain text
// comparison keeps the given day and all later ones.
std::string SinceClause(const std::string& since) {
  return since.empty() ? "" : " WHERE day >= " + Quoted(since);
}

// Reads six columns from `at` on, in the order kFigures selects them; a change to one needs the
// same change to the other. `at` is 0 for the total and 1 where the group's key comes first.
GroupFigures Figures(const Row& row, std::size_t at) {
  GroupFigures g;
  g.attempts = Number(row[at]);
  g.passed = Number(row[at + 1]);
  g.failed = g.attempts - g.passed;
  g.units = Number(row[at + 2]);
  g.firstPasses = Number(row[at + 3]);
  g.firstTime = row[at + 4].value_or("");
  g.lastTime = row[at + 5].value_or("");
  return g;
}

const char* kFigures =
    "SUM(attempts), SUM(CASE WHEN result = 'ok' THEN attempts ELSE 0 END), "
    "SUM(first_attempts), SUM(first_passes), MIN(first_time), MAX(last_time)";

}  // namespace

std::optional<double> GroupFigures::FirstPassYield() const {
  if (units <= 0) return std::nullopt;
  return static_cast<double>(firstPasses) / static_cast<double>(units);
}

// 30 passes between 10:00:00 and 10:30:00 give 30 * 3600 / 1800 = 60 an hour. A single pass has a
// span of 0, raised to 60 seconds, which avoids a division by zero and also gives 60. The span
// runs over all attempts in the group, failed ones included.
double GroupFigures::UnitsPerHour() const {
  if (passed == 0) return 0;
  const std::int64_t span =
      std::max<std::int64_t>(60, EpochSeconds(lastTime) - EpochSeconds(firstTime));
  return static_cast<double>(passed) * 3600.0 / static_cast<double>(span);
}

// ReadGroups puts the column name into its SQL unquoted, so a name from the command line has to
// pass through this fixed list first. The names match the columns except work-order, which SQL
// would read as a subtraction.
std::optional<std::string> GroupColumn(const std::string& by) {
  if (by == "station" || by == "image" || by == "day" || by == "slot") return by;
  if (by == "work-order") return "work_order";
  return std::nullopt;
}

std::vector<GroupFigures> ReadGroups(Database& db, const std::string& column,
                                     const std::string& since) {
  std::vector<GroupFigures> groups;
  for (const Row& row :
       db.Query("SELECT " + column + ", " + kFigures + " FROM tally" + SinceClause(since) +
                " GROUP BY " + column + " ORDER BY " + column)) {
    GroupFigures g = Figures(row, 1);
    g.key = row[0].value_or("");
    groups.push_back(std::move(g));
  }
  return groups;
}

Summary ReadSummary(Database& db, const SummaryQuery& query) {
  Summary summary;
  const std::string where = SinceClause(query.since);
  // An aggregate without GROUP BY gives exactly one row even when nothing matches, so at(0) holds
  // for an empty tally too, with figures of 0 and empty times.
  const std::vector<Row> total =
      db.Query(std::string("SELECT ") + kFigures + " FROM tally" + where);
  summary.total = Figures(total.at(0), 0);
  // An empty or unknown `by` gives no column: the groups stay empty and only the total and the
  // failures are filled.
  if (const std::optional<std::string> column = GroupColumn(query.by)) {
    summary.groups = ReadGroups(db, *column, query.since);
  }
  // The day filter already brings its own WHERE, so the result condition is joined with AND, or
  // starts the clause when there is no filter. Sorting by result and reason after the count keeps
  // the order of equal counts the same from run to run.
  const std::string failures = "SELECT result, reason, SUM(attempts) AS n FROM tally" +
                               (where.empty() ? std::string(" WHERE") : where + " AND") +
                               " result <> 'ok' GROUP BY result, reason ORDER BY n DESC, result, "
                               "reason";
  for (const Row& row : db.Query(failures)) {
    summary.failures.push_back({row[0].value_or(""), row[1].value_or(""), Number(row[2])});
  }
  return summary;
}

std::string SummaryText(const Summary& summary, const SummaryQuery& query) {
  std::ostringstream out;
  char line[512];
  std::snprintf(line, sizeof line, "%-24s %9s %9s %9s %7s %16s %9s\n", query.by.c_str(), "attempts",
                "passed", "failed", "units", "first-pass yield", "units/h");
  out << line;
  auto row = [&](const std::string& key, const GroupFigures& g) {
    std::snprintf(line, sizeof line, "%-24s %9lld %9lld %9lld %7lld %16s %9s\n",
                  (key.empty() ? std::string("(none)") : key).c_str(),
                  static_cast<long long>(g.attempts), static_cast<long long>(g.passed),
                  static_cast<long long>(g.failed), static_cast<long long>(g.units),
                  Percent(g.FirstPassYield(), "-").c_str(), Fixed(g.UnitsPerHour(), 1).c_str());
    out << line;
  };
  for (const GroupFigures& g : summary.groups) row(g.key, g);
  row("total", summary.total);
  if (!summary.failures.empty()) {
    out << "\nfailures by reason:\n";
    for (const FailureFigures& f : summary.failures) {
      std::snprintf(line, sizeof line, "%9lld  ", static_cast<long long>(f.count));
      // Result and reason go straight to the stream, so their length is not bound by the line
      // buffer.
      out << line << f.result << (f.reason.empty() ? "" : ": " + f.reason) << "\n";
    }
  }
  return out.str();
}

// Values that do not exist become null instead of an empty string or 0: the yield without units,
// the times without attempts, and an unset by or since. The ordered JSON type keeps the fields in
// the order they are added here.
std::string SummaryJson(const Summary& summary, const SummaryQuery& query) {
  using Json = nlohmann::ordered_json;
  auto figures = [](const GroupFigures& g) {
    const std::optional<double> yield = g.FirstPassYield();
    return Json{{"attempts", g.attempts},
                {"passed", g.passed},
                {"failed", g.failed},
                {"units", g.units},
                {"first_passes", g.firstPasses},
                {"first_pass_yield", yield ? Json(*yield) : Json(nullptr)},
                {"units_per_hour", g.UnitsPerHour()},
                {"first_time", g.firstTime.empty() ? Json(nullptr) : Json(g.firstTime)},
                {"last_time", g.lastTime.empty() ? Json(nullptr) : Json(g.lastTime)}};
  };
  Json groups = Json::array();
  for (const GroupFigures& g : summary.groups) {
    Json item = {{"key", g.key}};
    item.update(figures(g));
    groups.push_back(item);
  }
  Json failures = Json::array();
  for (const FailureFigures& f : summary.failures) {
    failures.push_back({{"result", f.result}, {"reason", f.reason}, {"count", f.count}});
  }
  const Json out = {{"by", query.by.empty() ? Json(nullptr) : Json(query.by)},
                    {"since", query.since.empty() ? Json(nullptr) : Json(query.since)},
                    {"groups", groups},
                    {"total", figures(summary.total)},
                    {"failures", failures}};
  // Writes everything on one line. With the replace handler, bytes that are not valid UTF-8 become
  // the replacement character; the default handler would throw.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace vexor::records

/*
 * Sums a batch's records into groups in memory, then adds those groups to the tally table in one
 * statement. Add finds a record's group by a joined form of its seven key parts and updates the
 * counts and the time range. Store copies the groups to a temporary table and upserts from there.
 * It does not clear them, so a second Store on the same object would add the same change again.
 */
#include "TallyChange.h"

namespace vexor::records {
namespace {

// Store fills its rows by position in this order: the seven key parts, three counts, two times.
const std::vector<std::string> kColumns = {
    "day",    "station",  "image",          "work_order",   "slot",       "result",
    "reason", "attempts", "first_attempts", "first_passes", "first_time", "last_time"};

// Each part with its length before it (its bytes, as the key is only looked up here): no two
// keys run together into one.
void Join(const TallyKeyView& key, std::string& joined) {
  // Without the lengths, the parts "ab", "c" and "a", "bc" would both join to "abc" and share a
  // group.
  joined.clear();
  for (const std::string_view part : key) {
    const std::size_t size = part.size();
    joined.append(reinterpret_cast<const char*>(&size), sizeof size);
    joined += part;
  }
}

}  // namespace

void TallyChange::Add(const TallyKeyView& key, std::string_view time, int attempts, int firsts,
                      int firstPasses) {
  Join(key, joined_);
  auto it = groups_.find(joined_);
  if (it == groups_.end()) {
    it = groups_.emplace(joined_, Group{}).first;
    Group& g = it->second;
    // The views point into the caller's record, so a new group takes its own copies. Both times
    // start at this record's time, since an empty firstTime would sort before every real one and
    // never be replaced.
    for (std::size_t i = 0; i < key.size(); ++i) g.key[i] = key[i];
    g.firstTime = g.lastTime = time;
  }
  Group& g = it->second;
  g.attempts += attempts;
  g.firsts += firsts;
  g.firstPasses += firstPasses;
  // The range only widens: an Add with negative counts takes nothing back from it.
  if (time < g.firstTime) g.firstTime = time;
  if (time > g.lastTime) g.lastTime = time;
}

void TallyChange::Store(Database& db) const {
  if (groups_.empty()) return;
  std::vector<Row> rows;
  rows.reserve(groups_.size());
  for (const auto& [joined, g] : groups_) {
    Row row(g.key.begin(), g.key.end());
    for (long long n : {g.attempts, g.firsts, g.firstPasses}) row.emplace_back(std::to_string(n));
    row.emplace_back(g.firstTime);
    row.emplace_back(g.lastTime);
    rows.push_back(std::move(row));
  }
  const std::string columns = JoinColumns(kColumns);
  db.Execute("CREATE TEMP TABLE IF NOT EXISTS tally_change AS SELECT " + columns +
             " FROM tally WHERE false");
  // The temporary table lives as long as the connection, so it may still hold the groups of an
  // earlier batch. Each key goes in once, as PostgreSQL refuses an upsert that would update the
  // same row twice.
  db.Execute("DELETE FROM tally_change");
  db.BulkInsert("tally_change", kColumns, rows);
  // "WHERE true": without a WHERE, SQLite would read ON as the start of a join's condition.
  db.Execute("INSERT INTO tally (" + columns + ") SELECT " + columns +
             " FROM tally_change WHERE true ON CONFLICT "
             "(day, station, image, work_order, slot, result, reason) DO UPDATE SET "
             "attempts = tally.attempts + excluded.attempts, "
             "first_attempts = tally.first_attempts + excluded.first_attempts, "
             "first_passes = tally.first_passes + excluded.first_passes, "
             "first_time = CASE WHEN excluded.first_time < tally.first_time "
             "THEN excluded.first_time ELSE tally.first_time END, "
             "last_time = CASE WHEN excluded.last_time > tally.last_time "
             "THEN excluded.last_time ELSE tally.last_time END");
}

}  // namespace vexor::records

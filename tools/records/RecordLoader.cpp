#include "RecordLoader.h"

#include <future>
#include <stdexcept>
#include <unordered_set>

#include "RecordReader.h"

namespace vexor::records {
namespace {

// What the tally and the units need of each record: the batch's records go to a temporary table
// of these, narrow, so that the set-wise work reads little; the whole rows go to `records` once.
const std::vector<std::string> kKeyColumns = {"id",     "time",       "day",   "station",
                                              "image",  "work_order", "slot",  "unit_key",
                                              "result", "reason",     "passed"};
const std::vector<std::string> kRecordColumns = {
    "id",      "time",   "day",        "station",       "image",     "work_order",
    "slot",    "port",   "usb_serial", "unit_key",      "result",    "reason",
    "seconds", "passed", "record",     "first_attempt", "load_batch"};

std::string UnitKey(const RecordFields& f) {
  return f.usbSerial ? "serial:" + *f.usbSerial : "id:" + f.id;
}
std::string Passed(const RecordFields& f) {
  return f.result == "ok" ? "1" : "0";
}

Row KeyRow(const RecordFields& f) {
  return {f.id,        f.time, f.time.substr(0, 10), f.station, f.image,
          f.workOrder, f.slot, UnitKey(f),           f.result,  f.reason,
          Passed(f)};
}

// The record's row for `records`, its strings moved out of `r` (an initializer list would copy
// every line once more).
Row RecordRow(Incoming& r, bool firstAttempt, const std::string& batch) {
  RecordFields& f = r.fields;
  std::string unitKey = UnitKey(f), day = f.time.substr(0, 10), passed = Passed(f);
  Row row;
  row.reserve(kRecordColumns.size());
  row.emplace_back(std::move(f.id));
  row.emplace_back(std::move(f.time));
  row.emplace_back(std::move(day));
  row.emplace_back(std::move(f.station));
  row.emplace_back(std::move(f.image));
  row.emplace_back(std::move(f.workOrder));
  row.emplace_back(std::move(f.slot));
  row.emplace_back(std::move(f.port));
  row.emplace_back(std::move(f.usbSerial));
  row.emplace_back(std::move(unitKey));
  row.emplace_back(std::move(f.result));
  row.emplace_back(std::move(f.reason));
  row.emplace_back(std::move(f.seconds));
  row.emplace_back(std::move(passed));
  row.emplace_back(std::move(r.line));
  row.emplace_back(firstAttempt ? "1" : "0");
  row.emplace_back(batch);
  return row;
}

std::vector<std::string> FirstColumn(const std::vector<Row>& rows) {
  std::vector<std::string> values;
  values.reserve(rows.size());
  for (const Row& row : rows) values.push_back(row.at(0).value_or(""));
  return values;
}

std::unordered_set<std::string> SetOf(std::vector<std::string> values) {
  return {std::make_move_iterator(values.begin()), std::make_move_iterator(values.end())};
}

// A note on the queries below: the planner of either database would rather scan `records` or
// `units` whole than look up a batch's ids one by one while the tables are small, and keeps
// doing so as they grow (a scan of millions of rows for every batch). Each lookup in them is
// therefore written as a subquery per row of the batch, which both databases run as one index
// lookup a row, or as a list of values.

// The earliest of the new attempts of each unit, where it comes before the unit's first known
// attempt (or the unit is new): it becomes the first, the old one no longer is.
const char* const kChangedFirsts =
    "CREATE TEMP TABLE changed_firsts AS "
    "SELECT unit_key, new_id, new_time, old_id FROM (SELECT unit_key, id AS new_id, time AS "
    "new_time, (SELECT first_id FROM units u WHERE u.unit_key = b.unit_key) AS old_id, "
    "(SELECT first_time FROM units u WHERE u.unit_key = b.unit_key) AS old_time FROM "
    "(SELECT unit_key, id, time FROM (SELECT unit_key, id, time, ROW_NUMBER() OVER "
    "(PARTITION BY unit_key ORDER BY time, id) AS n FROM incoming) ranked WHERE n = 1) b) known "
    "WHERE old_id IS NULL OR new_time < old_time OR (new_time = old_time AND new_id < old_id)";

// "'a', 'b', 'c'": the values as SQL literals, for an IN list.
std::string Literals(const std::vector<std::string>& values) {
  std::string list;
  for (const std::string& value : values) {
    list += list.empty() ? "'" : ", '";
    for (char c : value) list += c == '\'' ? std::string("''") : std::string(1, c);
    list += '\'';
  }
  return list;
}

// The tally's change: the new attempts, and a unit's former first attempt no longer counted as
// its first. "WHERE true" in each INSERT ... SELECT ... ON CONFLICT: without a WHERE, SQLite
// would read ON as the start of a join's condition.
std::string TallyUpsert(const std::vector<std::string>& oldFirsts) {
  const std::string keys = "day, station, image, work_order, slot, result, reason";
  const std::string rKeys = "r.day, r.station, r.image, r.work_order, r.slot, r.result, r.reason";
  const std::string iKeys = "i.day, i.station, i.image, i.work_order, i.slot, i.result, i.reason";
  return "INSERT INTO tally (" + keys +
         ", attempts, first_attempts, first_passes, first_time, last_time) SELECT " + keys +
         ", SUM(attempts), SUM(firsts), SUM(first_passes), MIN(time), MAX(time) FROM (SELECT " +
         iKeys +
         ", 1 AS attempts, CASE WHEN c.new_id IS NULL THEN 0 ELSE 1 END AS firsts, "
         "CASE WHEN c.new_id IS NULL THEN 0 ELSE i.passed END AS first_passes, i.time "
         "FROM incoming i LEFT JOIN changed_firsts c ON c.new_id = i.id" +
         (oldFirsts.empty() ? std::string()
                            : " UNION ALL SELECT " + rKeys +
                                  ", 0, -1, -r.passed, r.time FROM records r WHERE r.id IN (" +
                                  Literals(oldFirsts) + ")") +
         ") delta WHERE true GROUP BY " + keys + " ON CONFLICT (" + keys +
         ") DO UPDATE SET attempts = tally.attempts + excluded.attempts, "
         "first_attempts = tally.first_attempts + excluded.first_attempts, "
         "first_passes = tally.first_passes + excluded.first_passes, "
         "first_time = CASE WHEN excluded.first_time < tally.first_time "
         "THEN excluded.first_time ELSE tally.first_time END, "
         "last_time = CASE WHEN excluded.last_time > tally.last_time "
         "THEN excluded.last_time ELSE tally.last_time END";
}

// One transaction: the batch's new records, the units whose first attempt they change, and the
// tally. The writers' lock makes two loaders take turns, so the first attempts they compute
// see each other's records. The batch's keys go to a narrow temporary table where the set-wise
// work happens; each new record is then written once, in one bulk load, its first-attempt mark
// already set; only a unit's former first attempt is updated. `batch` holds each id once.
std::int64_t StoreBatch(Database& db, std::vector<Incoming>& batch) {
  db.BeginExclusive();
  try {
    const std::string number =
        db.Query("SELECT COALESCE(MAX(batch), 0) + 1 FROM loads").at(0).at(0).value_or("1");
    // The records' own columns and types, without their constraints.
    db.Execute("CREATE TEMP TABLE IF NOT EXISTS incoming AS SELECT " + JoinColumns(kKeyColumns) +
               " FROM records WHERE false");
    db.Execute("DELETE FROM incoming");
    std::vector<Row> keys;
    keys.reserve(batch.size());
    for (const Incoming& r : batch) keys.push_back(KeyRow(r.fields));
    db.BulkInsert("incoming", kKeyColumns, keys);
    keys.clear();
    // The records stored already (by an earlier load, or another loader) are left out.
    const std::unordered_set<std::string> stored = SetOf(FirstColumn(db.Query(
        "SELECT id FROM incoming i WHERE (SELECT 1 FROM records r WHERE r.id = i.id) = 1")));
    if (!stored.empty()) {
      db.Execute(
          "DELETE FROM incoming WHERE (SELECT 1 FROM records r WHERE r.id = incoming.id) = 1");
    }
    db.Execute("DROP TABLE IF EXISTS changed_firsts");
    db.Execute(kChangedFirsts);
    // Few or none: a unit's earlier attempt loaded after its later one.
    const std::vector<std::string> oldFirsts =
        FirstColumn(db.Query("SELECT old_id FROM changed_firsts WHERE old_id IS NOT NULL"));
    db.Execute(TallyUpsert(oldFirsts));
    if (!oldFirsts.empty()) {
      db.Execute("UPDATE records SET first_attempt = 0 WHERE id IN (" + Literals(oldFirsts) + ")");
    }
    db.Execute(
        "INSERT INTO units (unit_key, first_id, first_time) SELECT unit_key, new_id, new_time "
        "FROM changed_firsts WHERE true ON CONFLICT (unit_key) DO UPDATE SET "
        "first_id = excluded.first_id, first_time = excluded.first_time");
    const std::unordered_set<std::string> firsts =
        SetOf(FirstColumn(db.Query("SELECT new_id FROM changed_firsts")));
    std::vector<Row> rows;
    rows.reserve(batch.size() - stored.size());
    for (Incoming& r : batch) {
      if (!stored.count(r.fields.id)) {
        rows.push_back(RecordRow(r, firsts.count(r.fields.id) > 0, number));
      }
    }
    db.BulkInsert("records", kRecordColumns, rows);
    const std::string added = std::to_string(rows.size());
    db.Execute("INSERT INTO loads (batch, loaded_at, records) VALUES (" + number +
               ", CURRENT_TIMESTAMP, " + added + ")");
    db.Commit();
    return static_cast<std::int64_t>(rows.size());
  } catch (...) {
    db.Rollback();
    throw;
  }
}

}  // namespace

LoadCounts LoadFiles(Database& db, const std::vector<std::string>& files,
                     const LoadSettings& settings) {
  RecordReader reader(files, settings.onSkipped);
  auto read = [&reader, &settings] { return reader.Next(settings.batchRecords); };
  LoadCounts counts;
  // The next batch is read while the database stores this one: reading and storing each take
  // a core's time of the same order, and the machine that loads has more than one.
  std::future<std::vector<Incoming>> next = std::async(std::launch::async, read);
  for (std::vector<Incoming> batch = next.get(); !batch.empty(); batch = next.get()) {
    next = std::async(std::launch::async, read);
    counts.added += StoreBatch(db, batch);
  }
  counts.read = reader.read();
  counts.torn = reader.torn();
  counts.malformed = reader.malformed();
  return counts;
}

}  // namespace vexor::records

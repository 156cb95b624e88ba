#include "RecordLoader.h"

#include <future>
#include <stdexcept>
#include <unordered_set>

#include "RecordReader.h"
#include "TallyChange.h"

namespace vexor::records {
namespace {

// What the units' first attempts need of each record: the batch's records go to a temporary
// table of these, narrow, so that the set-wise work reads little; the whole rows go to `records`
// once.
const std::vector<std::string> kKeyColumns = {"id", "time", "unit_key"};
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
  return {f.id, f.time, UnitKey(f)};
}

TallyKey KeyOf(const RecordFields& f) {
  return {f.time.substr(0, 10), f.station, f.image, f.workOrder, f.slot, f.result, f.reason};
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

// Takes a unit's former first attempts (few or none: an earlier attempt loaded after a later
// one) off the first attempts and first passes of their groups.
void TakeOffFormerFirsts(Database& db, const std::vector<std::string>& oldFirsts,
                         TallyChange& change) {
  if (oldFirsts.empty()) return;
  for (const Row& r : db.Query("SELECT day, station, image, work_order, slot, result, reason, "
                               "passed, time FROM records WHERE id IN (" +
                               Literals(oldFirsts) + ")")) {
    TallyKey key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = r.at(i).value_or("");
    const int passed = r.at(7).value_or("0") == "1" ? 1 : 0;
    change.Add(key, r.at(8).value_or(""), 0, -1, -passed);
  }
  db.Execute("UPDATE records SET first_attempt = 0 WHERE id IN (" + Literals(oldFirsts) + ")");
}

// One transaction: the batch's new records, the units whose first attempt they change, and the
// tally's change. The writers' lock makes two loaders take turns, so the first attempts they
// compute see each other's records. The batch's keys go to a narrow temporary table where the
// set-wise work happens; each new record is then written once, in one bulk load, its first-attempt
// mark already set; only a unit's former first attempt is updated. `batch` holds each id once.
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
    const std::vector<std::string> oldFirsts =
        FirstColumn(db.Query("SELECT old_id FROM changed_firsts WHERE old_id IS NOT NULL"));
    db.Execute(
        "INSERT INTO units (unit_key, first_id, first_time) SELECT unit_key, new_id, new_time "
        "FROM changed_firsts WHERE true ON CONFLICT (unit_key) DO UPDATE SET "
        "first_id = excluded.first_id, first_time = excluded.first_time");
    const std::unordered_set<std::string> firsts =
        SetOf(FirstColumn(db.Query("SELECT new_id FROM changed_firsts")));
    TallyChange change;
    TakeOffFormerFirsts(db, oldFirsts, change);
    std::vector<Row> rows;
    rows.reserve(batch.size() - stored.size());
    for (Incoming& r : batch) {
      if (stored.count(r.fields.id)) continue;
      const bool first = firsts.count(r.fields.id) > 0;
      const bool passed = r.fields.result == "ok";
      change.Add(KeyOf(r.fields), r.fields.time, 1, first, first && passed);
      rows.push_back(RecordRow(r, first, number));
    }
    change.Store(db);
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

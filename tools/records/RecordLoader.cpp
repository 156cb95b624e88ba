#include "RecordLoader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "RecordReader.h"
#include "TallyChange.h"

namespace vexor::records {
namespace {

// Ids looked up by view: a batch's ids are views into its texts.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};
using IdSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

const std::vector<std::string> kUnitColumns = {"unit_key", "first_id", "first_time"};
const std::vector<std::string> kRecordColumns = {
    "id",      "time",   "day",        "station",       "image",     "work_order",
    "slot",    "port",   "usb_serial", "unit_key",      "result",    "reason",
    "seconds", "passed", "record",     "first_attempt", "load_batch"};

TallyKeyView KeyOf(const RecordFields& f) {
  return {f.time.substr(0, 10), f.station, f.image, f.workOrder, f.slot, f.result, f.reason};
}

// The record's fields for `records`, pointing into the record and the texts here.
void AppendRecordFields(std::vector<FieldView>& out, const Incoming& r, bool firstAttempt,
                        const std::string& batch) {
  const RecordFields& f = r.fields;
  out.insert(out.end(), {f.id, f.time, f.time.substr(0, 10), f.station, f.image, f.workOrder,
                         f.slot, f.port, f.usbSerial, r.unitKey, f.result, f.reason, f.seconds,
                         f.result == "ok" ? "1" : "0", r.line, firstAttempt ? "1" : "0", batch});
}

std::vector<std::string> FirstColumn(const std::vector<Row>& rows) {
  std::vector<std::string> values;
  values.reserve(rows.size());
  for (const Row& row : rows) values.push_back(row.at(0).value_or(""));
  return values;
}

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

// A note on the queries below: the planner of either database would rather scan `records` or
// `units` whole than look up a batch's ids one by one while the tables are small, and keeps
// doing so as they grow (a scan of millions of rows for every batch). Each lookup in them is
// therefore an upsert by key, a list of values, or a subquery per row of the batch, which both
// databases run as one index lookup a row.

// Each unit's earliest attempt in the batch, by (time, id), as rows of `units`. A unit without a
// USB serial is one record: it is its own first attempt and needs no row. Records are known by
// their place in the batch.
struct BatchUnits {
  std::vector<FieldView> earliest;                             // unit_key, first_id, first_time
  std::unordered_map<std::string_view, std::size_t> bySerial;  // the earliest's place
  std::vector<char> isEarliest;                                // by place in the batch
};

BatchUnits UnitsOf(const std::vector<Incoming>& batch) {
  BatchUnits units;
  units.isEarliest.assign(batch.size(), 0);
  units.bySerial.reserve(batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const RecordFields& f = batch[i].fields;
    if (!f.usbSerial) continue;
    auto [it, added] = units.bySerial.try_emplace(*f.usbSerial, i);
    const RecordFields& known = batch[it->second].fields;
    if (!added && std::tie(f.time, f.id) < std::tie(known.time, known.id)) it->second = i;
  }
  units.earliest.reserve(units.bySerial.size() * kUnitColumns.size());
  for (const auto& [serial, i] : units.bySerial) {
    const Incoming& r = batch[i];
    units.earliest.insert(units.earliest.end(), {r.unitKey, r.fields.id, r.fields.time});
    units.isEarliest[i] = 1;
  }
  return units;
}

// A record's first-attempt mark as the batch alone tells it: the unit's earliest attempt in the
// batch, or a record without a USB serial. The units stored may still say otherwise.
bool FirstInBatch(const std::vector<Incoming>& batch, std::size_t i, const BatchUnits& units) {
  return !batch[i].fields.usbSerial || units.isEarliest[i];
}

struct FirstsChange {
  std::vector<char> isFirst;        // by place in the batch: a unit's first now
  std::vector<std::string> former;  // stored records that no longer are
};

// Makes each unit's earliest attempt of the batch its first where it comes before the unit's
// first known attempt (or the unit is new), in one upsert that answers with the units it changed
// and, in `replaced_id`, the first attempt each had. A record already stored never changes its
// unit: the unit's first is at or before it.
FirstsChange UpdateUnits(Database& db, const std::vector<Incoming>& batch,
                         const BatchUnits& units) {
  db.Execute("CREATE TEMP TABLE IF NOT EXISTS incoming_units AS SELECT " +
             JoinColumns(kUnitColumns) + " FROM units WHERE false");
  db.Execute("DELETE FROM incoming_units");
  db.BulkInsert("incoming_units", kUnitColumns, units.earliest);
  // "WHERE true": without a WHERE, SQLite would read ON as the start of a join's condition.
  const std::vector<Row> changed = db.Query(
      "INSERT INTO units (unit_key, first_id, first_time) SELECT unit_key, first_id, first_time "
      "FROM incoming_units WHERE true ON CONFLICT (unit_key) DO UPDATE SET "
      "replaced_id = units.first_id, first_id = excluded.first_id, "
      "first_time = excluded.first_time "
      "WHERE excluded.first_time < units.first_time OR (excluded.first_time = units.first_time "
      "AND excluded.first_id < units.first_id) RETURNING unit_key, replaced_id");
  FirstsChange change;
  change.isFirst.assign(batch.size(), 0);
  constexpr std::string_view kSerialKey = "serial:";
  for (const Row& row : changed) {
    const std::string unit = row.at(0).value_or("");
    const auto it = units.bySerial.find(unit.substr(std::min(unit.size(), kSerialKey.size())));
    if (it != units.bySerial.end()) change.isFirst[it->second] = 1;
    if (row.at(1)) change.former.push_back(*row.at(1));
  }
  return change;
}

// Takes a unit's former first attempts (few or none: an earlier attempt loaded after a later
// one) off the first attempts and first passes of their groups.
void TakeOffFormerFirsts(Database& db, const std::vector<std::string>& oldFirsts,
                         TallyChange& change) {
  if (oldFirsts.empty()) return;
  for (const Row& r : db.Query("SELECT day, station, image, work_order, slot, result, reason, "
                               "passed, time FROM records WHERE id IN (" +
                               Literals(oldFirsts) + ")")) {
    TallyKeyView key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = r.at(i) ? *r.at(i) : std::string_view();
    const int passed = r.at(7).value_or("0") == "1" ? 1 : 0;
    change.Add(key, r.at(8) ? *r.at(8) : std::string_view(), 0, -1, -passed);
  }
  db.Execute("UPDATE records SET first_attempt = 0 WHERE id IN (" + Literals(oldFirsts) + ")");
}

// The batch's records already stored (by an earlier load, or another loader).
IdSet StoredOf(Database& db, const std::vector<Incoming>& batch) {
  db.Execute("CREATE TEMP TABLE IF NOT EXISTS incoming_ids AS SELECT id FROM records WHERE false");
  db.Execute("DELETE FROM incoming_ids");
  std::vector<FieldView> ids;
  ids.reserve(batch.size());
  for (const Incoming& r : batch) ids.push_back(r.fields.id);
  db.BulkInsert("incoming_ids", {"id"}, ids);
  const std::vector<std::string> stored = FirstColumn(db.Query(
      "SELECT id FROM incoming_ids i WHERE (SELECT 1 FROM records r WHERE r.id = i.id) = 1"));
  return {stored.begin(), stored.end()};
}

// Whether any of a few of the batch's records, spread over it, is stored: then so, most likely,
// are others (a file loaded again, or grown since), and the stored ones are looked up before
// writing rather than after a failed write.
bool SomeStored(Database& db, const std::vector<Incoming>& batch) {
  constexpr std::size_t kProbes = 16;
  std::vector<std::string> probes;
  for (std::size_t i = 0; i < kProbes && i < batch.size(); ++i) {
    probes.emplace_back(batch[i * batch.size() / std::min(kProbes, batch.size())].fields.id);
  }
  return !db.Query("SELECT id FROM records WHERE id IN (" + Literals(probes) + ")").empty();
}

// Writes the batch's records but those in `stored`, each with its mark from the batch, in the
// order of their ids: two writers whose records overlap (a file loaded twice at once) then meet
// on the first id they share, and one waits for the other; in any other order each could hold an
// id the other waits for.
void WriteRecords(Database& db, const std::vector<Incoming>& batch, const IdSet& stored,
                  const BatchUnits& units, const std::string& number) {
  std::vector<std::size_t> order(batch.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&batch](std::size_t a, std::size_t b) {
    return batch[a].fields.id < batch[b].fields.id;
  });
  std::vector<FieldView> fields;
  fields.reserve(batch.size() * kRecordColumns.size());
  for (const std::size_t i : order) {
    const Incoming& r = batch[i];
    if (!stored.empty() && stored.count(r.fields.id)) continue;
    AppendRecordFields(fields, r, FirstInBatch(batch, i, units), number);
  }
  db.BulkInsert("records", kRecordColumns, fields);
}

// Writes the batch's new records; the ones it left out as stored already. Most batches hold none
// stored: they are written at once. A duplicate id (a record stored after all, by now or by a
// writer that has committed since) undoes the write, which is made again without the records
// stored by then.
IdSet WriteNewRecords(Database& db, const std::vector<Incoming>& batch, const BatchUnits& units,
                      const std::string& number) {
  constexpr int kMostTries = 10;  // each a writer that committed the same records meanwhile
  IdSet stored;
  bool lookUp = SomeStored(db, batch);
  for (int tries = 1;; ++tries) {
    if (lookUp) stored = StoredOf(db, batch);
    db.Execute("SAVEPOINT all_new");
    try {
      WriteRecords(db, batch, stored, units, number);
      db.Execute("RELEASE SAVEPOINT all_new");
      return stored;
    } catch (const DuplicateKey&) {
      if (tries == kMostTries) throw;
      db.Execute("ROLLBACK TO SAVEPOINT all_new");
      db.Execute("RELEASE SAVEPOINT all_new");
      lookUp = true;
    }
  }
}

// The batch's number, taken in a transaction of its own so that another writer may take the next
// while this batch is written. Not under the writers' lock: a loader then starts writing its next
// batch while another works out its units and tally, instead of waiting for it. Two loaders that
// take the same number at once meet on the key of `loads`, and the later takes the next. A batch
// that fails leaves its number with no records.
std::string TakeBatchNumber(Database& db) {
  constexpr int kMostTries = 10;  // each another loader that took the number first
  for (int tries = 1;; ++tries) {
    db.Begin();
    try {
      const std::string number =
          db.Query("INSERT INTO loads (batch, loaded_at, records) SELECT COALESCE(MAX(batch), 0) "
                   "+ 1, CURRENT_TIMESTAMP, 0 FROM loads RETURNING batch")
              .at(0)
              .at(0)
              .value_or("1");
      db.Commit();
      return number;
    } catch (const DuplicateKey&) {
      db.Rollback();
      if (tries == kMostTries) throw;
    } catch (...) {
      db.Rollback();
      throw;
    }
  }
}

// Corrects the marks the batch gave: its earliest attempts of units that have an earlier one
// stored are no firsts (few: a unit tried again after its first try's batch).
void MarkNoFirsts(Database& db, const std::vector<Incoming>& batch, const BatchUnits& units,
                  const IdSet& stored, const FirstsChange& change) {
  std::vector<std::string> noFirsts;
  for (const auto& [serial, i] : units.bySerial) {
    const std::string_view id = batch[i].fields.id;
    if (!change.isFirst[i] && !stored.count(id)) noFirsts.emplace_back(id);
  }
  if (noFirsts.empty()) return;
  db.Execute("UPDATE records SET first_attempt = 0 WHERE id IN (" + Literals(noFirsts) + ")");
}

// One transaction: the batch's new records, the units whose first attempt they change, and the
// tally's change. The records are written first, beside other writers (the bulk of the work);
// then the writers' lock makes loaders take turns with the units and the tally, so the first
// attempts they compute see each other's records. `batch` holds each id once.
std::int64_t StoreBatch(Database& db, const std::vector<Incoming>& batch) {
  const std::string number = TakeBatchNumber(db);
  const BatchUnits units = UnitsOf(batch);
  db.Begin();
  try {
    const IdSet stored = WriteNewRecords(db, batch, units, number);
    db.LockWriters();
    const FirstsChange change = UpdateUnits(db, batch, units);
    MarkNoFirsts(db, batch, units, stored, change);
    TallyChange tally;
    TakeOffFormerFirsts(db, change.former, tally);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const RecordFields& f = batch[i].fields;
      if (!stored.empty() && stored.count(f.id)) continue;
      const bool first = !f.usbSerial || change.isFirst[i];
      tally.Add(KeyOf(f), f.time, 1, first, first && f.result == "ok");
    }
    tally.Store(db);
    const std::size_t added = batch.size() - stored.size();
    db.Execute("UPDATE loads SET records = " + std::to_string(added) + " WHERE batch = " + number);
    db.Commit();
    return static_cast<std::int64_t>(added);
  } catch (...) {
    db.Rollback();
    throw;
  }
}

// Hands the files' batches to the connections that store them, one at a time, and reads the
// next while they store: reading and storing each take a core's time of the same order.
class BatchSource {
 public:
  BatchSource(RecordReader& reader, std::size_t most) : reader_(reader), most_(most) {
    next_ = ReadNext();
  }

  // The next batch; none once the files are read, or once a storer has failed.
  Batch Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_) return {};
    try {
      Batch batch = next_.get();
      if (batch.records.empty()) {
        done_ = true;
      } else {
        next_ = ReadNext();
      }
      return batch;
    } catch (...) {
      done_ = true;
      throw;
    }
  }

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }

 private:
  std::future<Batch> ReadNext() {
    return std::async(std::launch::async, [this] { return reader_.Next(most_); });
  }

  RecordReader& reader_;
  const std::size_t most_;
  std::mutex mutex_;
  std::future<Batch> next_;
  bool done_ = false;
};

}  // namespace

LoadCounts LoadFiles(const std::vector<Database*>& connections,
                     const std::vector<std::string>& files, const LoadSettings& settings) {
  RecordReader reader(files, settings.onSkipped);
  BatchSource source(reader, settings.batchRecords);
  std::atomic<std::int64_t> added{0};
  auto store = [&source, &added](Database& db) {
    try {
      for (Batch batch = source.Take(); !batch.records.empty(); batch = source.Take()) {
        added += StoreBatch(db, batch.records);
      }
    } catch (...) {
      source.Stop();
      throw;
    }
  };
  std::vector<std::future<void>> storers;
  for (Database* db : connections) {
    storers.push_back(std::async(std::launch::async, store, std::ref(*db)));
  }
  std::exception_ptr failure;
  for (std::future<void>& storer : storers) {
    try {
      storer.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  LoadCounts counts;
  counts.added = added;
  counts.read = reader.read();
  counts.torn = reader.torn();
  counts.malformed = reader.malformed();
  return counts;
}

LoadCounts LoadFiles(Database& db, const std::vector<std::string>& files,
                     const LoadSettings& settings) {
  return LoadFiles(std::vector<Database*>{&db}, files, settings);
}

}  // namespace vexor::records

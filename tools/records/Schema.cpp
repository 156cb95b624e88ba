#include "Schema.h"

#include <string>
#include <vector>

namespace vexor::records {
namespace {

// Each migration is SQL both databases take as it stands. A migration once released is never
// changed: a new one is added after it.
const std::vector<std::string>& Migrations() {
  static const std::vector<std::string> migrations = {
      // 1: the records, the units' first attempts, and the tally the summary reads.
      R"(
CREATE TABLE records (
  id TEXT PRIMARY KEY,            -- the station's UUID for the attempt
  time TEXT NOT NULL,             -- when it started, ISO 8601 UTC
  day TEXT NOT NULL,              -- the UTC date of time
  station TEXT NOT NULL,
  image TEXT NOT NULL,
  work_order TEXT NOT NULL,       -- '' where the record has none (the same for slot, reason)
  slot TEXT NOT NULL,
  port TEXT,
  usb_serial TEXT,
  unit_key TEXT NOT NULL,         -- 'serial:' and the USB serial, else 'id:' and the id
  result TEXT NOT NULL,
  reason TEXT NOT NULL,
  seconds DOUBLE PRECISION,
  passed INTEGER NOT NULL,        -- 1 for result ok
  first_attempt INTEGER NOT NULL, -- 1 for the unit's earliest attempt
  load_batch BIGINT NOT NULL,     -- the load that brought it
  record TEXT NOT NULL            -- the line as the station wrote it, unknown fields included
);
CREATE INDEX records_load_batch ON records (load_batch);
CREATE INDEX records_time ON records (time);
CREATE TABLE units (
  unit_key TEXT PRIMARY KEY,
  first_id TEXT NOT NULL,
  first_time TEXT NOT NULL
);
CREATE TABLE tally (
  day TEXT NOT NULL,
  station TEXT NOT NULL,
  image TEXT NOT NULL,
  work_order TEXT NOT NULL,
  slot TEXT NOT NULL,
  result TEXT NOT NULL,
  reason TEXT NOT NULL,
  attempts BIGINT NOT NULL,
  first_attempts BIGINT NOT NULL,
  first_passes BIGINT NOT NULL,
  first_time TEXT NOT NULL,
  last_time TEXT NOT NULL,
  PRIMARY KEY (day, station, image, work_order, slot, result, reason)
);
CREATE TABLE loads (
  batch BIGINT PRIMARY KEY,
  loaded_at TEXT NOT NULL,
  records BIGINT NOT NULL
);
CREATE VIEW attempts AS
  SELECT id, time, station, image, work_order, slot, usb_serial, result, reason, seconds,
         passed, first_attempt
  FROM records;
CREATE VIEW daily_yield AS
  SELECT day, SUM(attempts) AS attempts,
         SUM(CASE WHEN result = 'ok' THEN attempts ELSE 0 END) AS passed,
         SUM(first_attempts) AS units, SUM(first_passes) AS first_passes
  FROM tally GROUP BY day;
)",
      // 2: no query reads records by time or by load (the summary and the report read the
      // tally; a load finds its new records in its own batch): two indexes fewer to write for
      // each record loaded.
      R"(
DROP INDEX records_load_batch;
DROP INDEX records_time;
)",
      // 3: a unit's first attempt is worked out by one upsert of the batch's earliest attempts,
      // which answers with the first attempt each unit had before (replaced_id): the record
      // that no longer is a first. Units without a USB serial get no row from now on: each is
      // one record, its own first attempt.
      R"(
ALTER TABLE units ADD COLUMN replaced_id TEXT;
)",
  };
  return migrations;
}

int LatestSchemaVersion() {
  return static_cast<int>(Migrations().size());
}

int CurrentVersion(Database& db) {
  const std::vector<Row> rows = db.Query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  return std::stoi(rows.at(0).at(0).value_or("0"));
}

// Read outside any transaction. False also where schema_migrations is missing (a new database)
// or cannot be read: the migration under the lock then says why.
bool UpToDate(Database& db) {
  try {
    return CurrentVersion(db) >= LatestSchemaVersion();
  } catch (const DatabaseError&) {
    return false;
  }
}

}  // namespace

void Migrate(Database& db) {
  // Nearly every run finds the schema up to date: a summary or report then reads at once
  // instead of waiting behind a loader's batch for the writers' lock.
  if (UpToDate(db)) return;
  // All under the writers' lock: two tools starting on a new database apply each migration once.
  db.BeginExclusive();
  try {
    db.Execute(
        "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
        "applied_at TEXT NOT NULL)");
    for (int version = CurrentVersion(db); version < LatestSchemaVersion(); ++version) {
      db.Execute(Migrations()[static_cast<std::size_t>(version)]);
      db.Execute("INSERT INTO schema_migrations (version, applied_at) VALUES (" +
                 std::to_string(version + 1) + ", CURRENT_TIMESTAMP)");
    }
    db.Commit();
  } catch (...) {
    db.Rollback();
    throw;
  }
}

}  // namespace vexor::records

#include "RecordLoader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vexor::records {
namespace {

using Json = nlohmann::json;

// The columns each record fills, in the order of RecordRow's fields.
const std::vector<std::string> kIncomingColumns = {
    "id",         "time",     "day",    "station", "image",   "work_order", "slot",  "port",
    "usb_serial", "unit_key", "result", "reason",  "seconds", "passed",     "record"};

std::optional<std::string> TextOf(const Json& record, const char* field) {
  const auto it = record.find(field);
  if (it == record.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();  // a slot given as a number, say
}

// The row for one line, or why the line is no record.
std::optional<Row> RecordRow(const std::string& line, std::string* why) {
  Json record = Json::parse(line, nullptr, false);
  if (record.is_discarded() || !record.is_object()) {
    *why = "is not a JSON object";
    return std::nullopt;
  }
  const std::optional<std::string> id = TextOf(record, "id");
  const std::optional<std::string> time = TextOf(record, "time");
  const std::optional<std::string> result = TextOf(record, "result");
  if (!id || id->empty()) {
    *why = "has no id (written before records carried one)";
    return std::nullopt;
  }
  if (!time || time->size() < 10 || !result) {
    *why = "has no time or no result";
    return std::nullopt;
  }
  std::optional<std::string> serial;
  if (const auto usb = record.find("usb"); usb != record.end() && usb->is_object()) {
    serial = TextOf(*usb, "serial");
    if (serial && serial->empty()) serial.reset();
  }
  const auto seconds = record.find("seconds");
  return Row{*id,
             *time,
             time->substr(0, 10),
             TextOf(record, "station").value_or(""),
             TextOf(record, "image").value_or(""),
             TextOf(record, "work_order").value_or(""),
             TextOf(record, "slot").value_or(""),
             TextOf(record, "port"),
             serial,
             serial ? "serial:" + *serial : "id:" + *id,
             *result,
             TextOf(record, "reason").value_or(""),
             seconds != record.end() && seconds->is_number() ? std::optional(seconds->dump())
                                                             : std::nullopt,
             std::string(*result == "ok" ? "1" : "0"),
             line};
}

// One transaction: the batch's new records, the units whose first attempt they change, and the
// tally. The writers' lock makes two loaders take turns, so the first attempts they compute
// see each other's records. Each new record is written once, its first-attempt mark already
// set; only a unit's former first attempt is updated.
std::int64_t StoreBatch(Database& db, const std::vector<Row>& rows) {
  db.BeginExclusive();
  try {
    const std::string batch =
        db.Query("SELECT COALESCE(MAX(batch), 0) + 1 FROM loads").at(0).at(0).value_or("1");
    const std::string columns = JoinColumns(kIncomingColumns);
    // The records' own columns and types, without their constraints.
    db.Execute("CREATE TEMP TABLE IF NOT EXISTS incoming AS SELECT " + columns +
               " FROM records WHERE false");
    db.Execute("DELETE FROM incoming");
    db.BulkInsert("incoming", kIncomingColumns, rows);
    // The records not stored yet, each id once (a file named twice brings it twice).
    db.Execute("DROP TABLE IF EXISTS fresh");
    db.Execute("CREATE TEMP TABLE fresh AS SELECT " + columns +
               " FROM (SELECT *, ROW_NUMBER() OVER (PARTITION BY id) AS copy FROM incoming) i "
               "WHERE copy = 1 AND NOT EXISTS (SELECT 1 FROM records r WHERE r.id = i.id)");
    // The earliest of the new attempts of each unit, where it comes before the unit's first
    // known attempt (or the unit is new): it becomes the first, the old one no longer is.
    db.Execute("DROP TABLE IF EXISTS changed_firsts");
    db.Execute(
        "CREATE TEMP TABLE changed_firsts AS "
        "SELECT b.unit_key, b.id AS new_id, b.time AS new_time, u.first_id AS old_id FROM "
        "(SELECT unit_key, id, time FROM (SELECT unit_key, id, time, ROW_NUMBER() OVER "
        "(PARTITION BY unit_key ORDER BY time, id) AS n FROM fresh) ranked WHERE n = 1) b "
        "LEFT JOIN units u ON u.unit_key = b.unit_key "
        "WHERE u.unit_key IS NULL OR b.time < u.first_time OR "
        "(b.time = u.first_time AND b.id < u.first_id)");
    db.Execute("INSERT INTO records (" + columns + ", first_attempt, load_batch) SELECT " +
               JoinColumns(kIncomingColumns, "f.") +
               ", CASE WHEN c.new_id IS NULL THEN 0 ELSE 1 END, " + batch +
               " FROM fresh f LEFT JOIN changed_firsts c ON c.new_id = f.id");
    // "WHERE true" in each INSERT ... SELECT ... ON CONFLICT below: without a WHERE, SQLite
    // would read ON as the start of a join's condition.
    const std::string keys = "day, station, image, work_order, slot, result, reason";
    const std::string rKeys = "r.day, r.station, r.image, r.work_order, r.slot, r.result, r.reason";
    db.Execute("INSERT INTO tally (" + keys +
               ", attempts, first_attempts, first_passes, first_time, last_time) SELECT " + keys +
               ", SUM(attempts), SUM(firsts), SUM(first_passes), MIN(time), MAX(time) FROM ("
               "SELECT " +
               keys +
               ", 1 AS attempts, first_attempt AS firsts, "
               "first_attempt * passed AS first_passes, time FROM records WHERE load_batch = " +
               batch + " UNION ALL SELECT " + rKeys +
               ", 0, -1, -r.passed, r.time FROM records r "
               "JOIN changed_firsts c ON r.id = c.old_id"
               ") delta WHERE true GROUP BY " +
               keys + " ON CONFLICT (" + keys +
               ") DO UPDATE SET attempts = tally.attempts + excluded.attempts, "
               "first_attempts = tally.first_attempts + excluded.first_attempts, "
               "first_passes = tally.first_passes + excluded.first_passes, "
               "first_time = CASE WHEN excluded.first_time < tally.first_time "
               "THEN excluded.first_time ELSE tally.first_time END, "
               "last_time = CASE WHEN excluded.last_time > tally.last_time "
               "THEN excluded.last_time ELSE tally.last_time END");
    db.Execute(
        "UPDATE records SET first_attempt = 0 WHERE id IN "
        "(SELECT old_id FROM changed_firsts WHERE old_id IS NOT NULL)");
    db.Execute(
        "INSERT INTO units (unit_key, first_id, first_time) SELECT unit_key, new_id, new_time "
        "FROM changed_firsts WHERE true ON CONFLICT (unit_key) DO UPDATE SET "
        "first_id = excluded.first_id, first_time = excluded.first_time");
    const std::string added = db.Query("SELECT COUNT(*) FROM fresh").at(0).at(0).value_or("0");
    db.Execute("INSERT INTO loads (batch, loaded_at, records) VALUES (" + batch +
               ", CURRENT_TIMESTAMP, " + added + ")");
    db.Commit();
    return std::stoll(added);
  } catch (...) {
    db.Rollback();
    throw;
  }
}

}  // namespace

LoadCounts LoadFiles(Database& db, const std::vector<std::string>& files,
                     const LoadSettings& settings) {
  LoadCounts counts;
  std::vector<Row> rows;
  rows.reserve(settings.batchRecords);
  auto skipped = [&settings](const std::string& text) {
    if (settings.onSkipped) settings.onSkipped(text);
  };
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file + ": " + std::strerror(errno));
    std::string line;
    for (std::int64_t number = 1; std::getline(in, line); ++number) {
      if (line.empty()) continue;
      if (in.eof()) {
        // No line end after it: the station was cut off while appending. The rest of it comes
        // with the next append, or never; either way it is not a record yet.
        ++counts.torn;
        skipped(file + ": line " + std::to_string(number) +
                " is torn (no line end: the station stopped mid-write); skipped, it loads once "
                "whole");
        break;
      }
      std::string why;
      std::optional<Row> row = RecordRow(line, &why);
      if (!row) {
        ++counts.malformed;
        skipped(file + ": line " + std::to_string(number) + " " + why + "; skipped");
        continue;
      }
      ++counts.read;
      rows.push_back(std::move(*row));
      if (rows.size() >= settings.batchRecords) {
        counts.added += StoreBatch(db, rows);
        rows.clear();
      }
    }
    if (in.bad()) throw std::runtime_error("cannot read " + file + ": " + std::strerror(errno));
  }
  if (!rows.empty()) counts.added += StoreBatch(db, rows);
  return counts;
}

}  // namespace vexor::records

// vexor-records on SQLite and on a real PostgreSQL server: loading (again, torn last lines,
// fields it does not know, lines that are no record, a unit's earlier attempt arriving later,
// the line stored as written, small batches),
// the summary's figures on a small set checked by hand, the report, and two loaders at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Database.h"
#include "PostgresServer.h"
#include "RecordLoader.h"
#include "Schema.h"
#include "TestFiles.h"

namespace vexor::records {
namespace {

using nlohmann::json;
using vexor::testing::ChildProcess;
using vexor::testing::PostgresServer;

// One server for the whole test program: starting one takes seconds.
PostgresServer& Server() {
  static PostgresServer server;
  return server;
}

std::string Id(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

struct Attempt {
  int n;
  std::string time, station, serial, result, reason, slot, workOrder;
};

std::string RecordLine(const Attempt& a) {
  json r = {{"time", a.time},
            {"station", a.station},
            {"port", "/dev/ttyUSB0"},
            {"usb", a.serial.empty() ? json(nullptr)
                                     : json{{"vid", "1a2b"},
                                            {"pid", "3c4d"},
                                            {"serial", a.serial},
                                            {"manufacturer", "m"},
                                            {"product", "p"}}},
            {"image", "/srv/fw/vx.img"},
            {"result", a.result},
            {"seconds", 30.5},
            {"id", Id(a.n)},
            {"reason", a.reason.empty() ? json(nullptr) : json(a.reason)},
            {"slot", a.slot.empty() ? json(nullptr) : json(a.slot)},
            {"work_order", a.workOrder}};
  return r.dump();
}

std::string Lines(const std::vector<Attempt>& attempts) {
  std::string text;
  for (const Attempt& a : attempts) text += RecordLine(a) + "\n";
  return text;
}

std::string WriteText(const vexor::testing::TempDir& dir, const std::string& name,
                      const std::string& text) {
  const std::string path = dir.Path(name);
  vexor::testing::WriteFile(path, vexor::testing::Bytes(text.begin(), text.end()));
  return path;
}

// The set the figures below were worked out from by hand: station a (work order W1, slot 1)
// passes S1 at once and S2 at its second try; station b (W2, slot 2) fails a unit without a USB
// serial on the 16th and passes S3 on the 17th.
const std::vector<Attempt> kHandSet = {
    {1, "2026-12-16T10:00:00Z", "a", "S1", "ok", "", "1", "W1"},
    {2, "2026-12-16T10:01:00Z", "a", "S2", "timeout", "the device never asked", "1", "W1"},
    {3, "2026-12-16T10:02:00Z", "a", "S2", "ok", "", "1", "W1"},
    {4, "2026-12-16T10:30:00Z", "b", "", "device-error", "device error 11", "2", "W2"},
    {5, "2026-12-17T11:00:00Z", "b", "S3", "ok", "", "2", "W2"},
};

class RecordsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "sqlite") {
      db_ = dir_.Path("records.sqlite");
      return;
    }
    ASSERT_TRUE(Server().Running()) << Server().Error();
    static std::atomic<int> made{0};
    const std::string name = "records_" + std::to_string(::getpid()) + "_" + std::to_string(++made);
    OpenDatabase(Server().Url("postgres"))->Execute("CREATE DATABASE " + name);
    db_ = Server().Url(name);
  }

  std::string File(const std::string& name, const std::string& text) {
    return WriteText(dir_, name, text);
  }

  // Runs the tool; its status, its output and its errors.
  int Tool(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    args.insert(args.begin(), VEXOR_RECORDS_PROGRAM);
    ChildProcess tool(args);
    const int status = tool.Wait(std::chrono::seconds(120));
    if (out) *out = tool.Out();
    if (err) *err = tool.Err();
    return status;
  }

  int Load(const std::vector<std::string>& files, std::string* out = nullptr,
           std::string* err = nullptr) {
    std::vector<std::string> args = {"load"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--to", db_});
    return Tool(args, out, err);
  }

  json Summary(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"summary", "--from", db_, "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string out, err;
    EXPECT_EQ(Tool(args, &out, &err), 0) << err;
    return json::parse(out, nullptr, false);
  }

  std::vector<Row> Query(const std::string& sql) { return OpenDatabase(db_)->Query(sql); }

  vexor::testing::TempDir dir_;
  std::string db_;
};

TEST_P(RecordsTest, LoadingTwiceGivesEachRecordOnce) {
  const std::string file = File("line.jsonl", Lines(kHandSet));
  std::string out, err;
  ASSERT_EQ(Load({file}, &out, &err), 0) << err;
  EXPECT_EQ(out.rfind("loaded 5 new of 5 records read", 0), 0u) << out;
  // Again, and with the file named twice in one run.
  ASSERT_EQ(Load({file, file}, &out, &err), 0) << err;
  EXPECT_EQ(out.rfind("loaded 0 new of 10 records read", 0), 0u) << out;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM records").at(0).at(0), "5");
  EXPECT_EQ(Summary()["total"]["attempts"], 5);
  EXPECT_EQ(Summary()["total"]["units"], 4);
  // The schema came from the tool's migrations, with its views.
  EXPECT_EQ(Query("SELECT MAX(version) FROM schema_migrations").at(0).at(0), "3");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM attempts").at(0).at(0), "5");
  EXPECT_EQ(Query("SELECT SUM(units) FROM daily_yield").at(0).at(0), "4");
}

TEST_P(RecordsTest, SummaryFiguresMatchTheHandCheckedSet) {
  ASSERT_EQ(Load({File("line.jsonl", Lines(kHandSet))}), 0);
  const json all = Summary();
  EXPECT_EQ(all["total"]["attempts"], 5);
  EXPECT_EQ(all["total"]["passed"], 3);
  EXPECT_EQ(all["total"]["failed"], 2);
  EXPECT_EQ(all["total"]["units"], 4);         // S1, S2, S3 and the unit without a serial
  EXPECT_EQ(all["total"]["first_passes"], 2);  // S1 and S3
  EXPECT_DOUBLE_EQ(all["total"]["first_pass_yield"].get<double>(), 0.5);
  EXPECT_EQ(all["failures"], json::parse(R"([
      {"result": "device-error", "reason": "device error 11", "count": 1},
      {"result": "timeout", "reason": "the device never asked", "count": 1}])"));

  const struct {
    std::vector<std::string> args;
    // key, attempts, passed, units, first passes, units an hour
    std::vector<std::tuple<std::string, int, int, int, int, double>> groups;
  } cases[] = {
      // a: 2 passed in the 2 minutes from its first attempt to its last; b: 1 in 24.5 hours;
      // the 16th: 2 in the 30 minutes from 10:00 to 10:30.
      {{"--by", "station"}, {{"a", 3, 2, 2, 1, 60.0}, {"b", 2, 1, 2, 1, 1 / 24.5}}},
      {{"--by", "slot"}, {{"1", 3, 2, 2, 1, 60.0}, {"2", 2, 1, 2, 1, 1 / 24.5}}},
      {{"--by", "work-order"}, {{"W1", 3, 2, 2, 1, 60.0}, {"W2", 2, 1, 2, 1, 1 / 24.5}}},
      {{"--by", "day"}, {{"2026-12-16", 4, 2, 3, 1, 4.0}, {"2026-12-17", 1, 1, 1, 1, 60.0}}},
      {{"--by", "day", "--since", "2026-12-17"}, {{"2026-12-17", 1, 1, 1, 1, 60.0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " since" : ""));
    const json s = Summary(c.args);
    ASSERT_EQ(s["groups"].size(), c.groups.size()) << s.dump();
    for (std::size_t i = 0; i < c.groups.size(); ++i) {
      const auto& [key, attempts, passed, units, firstPasses, perHour] = c.groups[i];
      const json& g = s["groups"][i];
      EXPECT_EQ(g["key"], key);
      EXPECT_EQ(g["attempts"], attempts) << key;
      EXPECT_EQ(g["passed"], passed) << key;
      EXPECT_EQ(g["failed"], attempts - passed) << key;
      EXPECT_EQ(g["units"], units) << key;
      EXPECT_EQ(g["first_passes"], firstPasses) << key;
      EXPECT_NEAR(g["units_per_hour"].get<double>(), perHour, 1e-9) << key;
    }
  }
  std::string text, err;
  ASSERT_EQ(Tool({"summary", "--from", db_, "--by", "station"}, &text, &err), 0) << err;
  EXPECT_NE(
      text.find("total                            5         3         2       4           50.0 %"),
      std::string::npos)
      << text;
}

// A unit's earlier, failed attempt loaded after its later pass: the pass is no longer its first.
TEST_P(RecordsTest, AnEarlierAttemptLoadedLaterBecomesTheUnitsFirst) {
  ASSERT_EQ(Load({File("late.jsonl", Lines({kHandSet[2]}))}), 0);  // S2's pass
  EXPECT_EQ(Summary()["total"]["first_passes"], 1);
  ASSERT_EQ(Load({File("early.jsonl", Lines({kHandSet[1]}))}), 0);  // S2's failure, before it
  const json s = Summary();
  EXPECT_EQ(s["total"]["units"], 1);
  EXPECT_EQ(s["total"]["first_passes"], 0);
  EXPECT_EQ(Query("SELECT id FROM records WHERE first_attempt = 1"), (std::vector<Row>{{Id(2)}}));
}

TEST_P(RecordsTest, ATornLastLineIsSkippedAndNamedThenLoadedOnceWhole) {
  const std::string whole = Lines(kHandSet);
  const std::size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
  const std::string path = File("line.jsonl", whole.substr(0, lastLine + 30));
  std::string out, err;
  ASSERT_EQ(Load({path}, &out, &err), 0) << err;
  EXPECT_NE(err.find(path + ": line 5 is torn"), std::string::npos) << err;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM records").at(0).at(0), "4");
  File("line.jsonl", whole);  // the station's next append completed it
  ASSERT_EQ(Load({path}, &out, &err), 0) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(out.rfind("loaded 1 new of 5", 0), 0u) << out;
  EXPECT_EQ(Summary()["total"]["attempts"], 5);
}

TEST_P(RecordsTest, FieldsFromANewerStationAreKept) {
  json newer = json::parse(RecordLine(kHandSet[0]));
  newer["adapter_latency_ms"] = 1.25;
  newer["future"] = {{"nested", {1, 2, 3}}};
  ASSERT_EQ(Load({File("new.jsonl", newer.dump() + "\n")}), 0);
  const std::vector<Row> kept = Query("SELECT record FROM records");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(json::parse(kept[0][0].value()), newer);
}

// The bulk load's encoding: a tab between a line's tokens, backslashes, quotes and text beyond
// ASCII reach the database as the station wrote them, and the numbers as the numbers they are.
TEST_P(RecordsTest, TheLineIsStoredAsWritten) {
  json record = json::parse(RecordLine(kHandSet[1]));
  record["reason"] = "C:\\fw\\vx.img: \"\xd0\xbd\xd0\xb5\xd1\x82\"\n\tat block 41\r";
  record["seconds"] = 2.125e-3;
  const std::string line = "{\t" + record.dump().substr(1);
  ASSERT_EQ(Load({File("escapes.jsonl", line + "\n")}), 0);
  EXPECT_EQ(Query("SELECT record, reason, CAST(seconds * 8000 AS INTEGER), passed, "
                  "first_attempt FROM records"),
            (std::vector<Row>{{line, record["reason"].get<std::string>(), "17", "0", "1"}}));
}

// Batches of three (5 4 3 | 2 1 3): S2's pass (3) is its first attempt until its earlier failure
// (2) comes in the next batch, with the pass again; the figures are those of one batch.
TEST_P(RecordsTest, BatchesOfAFewRecordsGiveTheSameFigures) {
  std::vector<Attempt> backwards(kHandSet.rbegin(), kHandSet.rend());
  backwards.push_back(kHandSet[2]);
  const std::string file = File("backwards.jsonl", Lines(backwards));
  const std::unique_ptr<Database> db = OpenDatabase(db_);
  Migrate(*db);
  LoadSettings settings;
  settings.batchRecords = 3;
  const LoadCounts counts = LoadFiles(*db, {file}, settings);
  EXPECT_EQ(counts.read, 6);
  EXPECT_EQ(counts.added, 5);
  const json all = Summary();
  EXPECT_EQ(all["total"]["attempts"], 5);
  EXPECT_EQ(all["total"]["units"], 4);
  EXPECT_EQ(all["total"]["first_passes"], 2);
  EXPECT_EQ(Query("SELECT id FROM records WHERE first_attempt = 1 ORDER BY id"),
            (std::vector<Row>{{Id(1)}, {Id(2)}, {Id(4)}, {Id(5)}}));
  EXPECT_EQ(Query("SELECT SUM(attempts), SUM(first_attempts), SUM(first_passes) FROM tally"),
            (std::vector<Row>{{"5", "4", "2"}}));
}

// Files merged by hand: a batch whose first and last records are new holds stored ones between
// them. Each is stored once, and the figures are those of one load of the set.
TEST_P(RecordsTest, StoredRecordsAmongNewOnesAreLeftOut) {
  ASSERT_EQ(Load({File("middle.jsonl", Lines({kHandSet[1], kHandSet[2]}))}), 0);
  std::string out, err;
  ASSERT_EQ(Load({File("all.jsonl", Lines(kHandSet))}, &out, &err), 0) << err;
  EXPECT_EQ(out.rfind("loaded 3 new of 5", 0), 0u) << out;
  const json s = Summary();
  EXPECT_EQ(s["total"]["attempts"], 5);
  EXPECT_EQ(s["total"]["units"], 4);
  EXPECT_EQ(s["total"]["first_passes"], 2);
  EXPECT_EQ(Query("SELECT id FROM records WHERE first_attempt = 1 ORDER BY id"),
            (std::vector<Row>{{Id(1)}, {Id(2)}, {Id(4)}, {Id(5)}}));
  EXPECT_EQ(Query("SELECT COUNT(*), COUNT(DISTINCT load_batch) FROM records"),
            (std::vector<Row>{{"5", "2"}}));
}

// The loader's connections each store batches of their own; here of two records, with the set
// named twice backwards and forwards, so that batches on both connections hold the same records.
// Each is stored once, the figures are those of one load, and no writer waits on another for
// ever (a deadlock would fail the load).
TEST_P(RecordsTest, ConnectionsStoringTheSameRecordsAtOnceStoreEachOnce) {
  std::vector<Attempt> backwards(kHandSet.rbegin(), kHandSet.rend());
  const std::string forward = File("forward.jsonl", Lines(kHandSet));
  const std::string back = File("back.jsonl", Lines(backwards));
  std::vector<std::unique_ptr<Database>> owned;
  std::vector<Database*> connections;
  for (int i = 0; i < 3; ++i) {
    owned.push_back(OpenDatabase(db_));
    connections.push_back(owned.back().get());
  }
  Migrate(*owned[0]);
  LoadSettings settings;
  settings.batchRecords = 2;
  const LoadCounts counts =
      LoadFiles(connections, {forward, back, forward, back, forward}, settings);
  EXPECT_EQ(counts.read, 25);
  EXPECT_EQ(counts.added, 5);
  const json all = Summary();
  EXPECT_EQ(all["total"]["attempts"], 5);
  EXPECT_EQ(all["total"]["units"], 4);
  EXPECT_EQ(all["total"]["first_passes"], 2);
  EXPECT_EQ(Query("SELECT id FROM records WHERE first_attempt = 1 ORDER BY id"),
            (std::vector<Row>{{Id(1)}, {Id(2)}, {Id(4)}, {Id(5)}}));
  EXPECT_EQ(Query("SELECT SUM(attempts), SUM(first_attempts), SUM(first_passes) FROM tally"),
            (std::vector<Row>{{"5", "4", "2"}}));
}

TEST_P(RecordsTest, LinesThatAreNoRecordAreNamedAndTheRestLoaded) {
  const std::string text = RecordLine(kHandSet[0]) + "\nnot json\n" +
                           R"({"time":"2026-12-16T10:00:00Z","result":"ok"})" + "\n" +
                           RecordLine(kHandSet[1]) + "\n";
  const std::string path = File("mixed.jsonl", text);
  std::string out, err;
  EXPECT_EQ(Load({path}, &out, &err), 1);
  EXPECT_NE(err.find(path + ": line 2 is not a JSON object; skipped"), std::string::npos) << err;
  EXPECT_NE(err.find(path + ": line 3 has no id"), std::string::npos) << err;
  EXPECT_EQ(Query("SELECT COUNT(*) FROM records").at(0).at(0), "2");
}

TEST_P(RecordsTest, ReportIsOnePageWithNothingFromOutside) {
  ASSERT_EQ(Load({File("line.jsonl", Lines(kHandSet))}), 0);
  const std::string page = dir_.Path("report.html");
  std::string out, err;
  ASSERT_EQ(Tool({"report", "--from", db_, "-o", page}, &out, &err), 0) << err;
  const std::string html = vexor::testing::Text(vexor::testing::ReadFile(page));
  for (const char* part : {"<svg", "Yield over time", "Failures by reason", "Per station",
                           "Per slot", "device error 11", "50.0 %"}) {
    EXPECT_NE(html.find(part), std::string::npos) << part;
  }
  for (const char* outside : {"<script", "src=", "href=", "url(", "@import"}) {
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  }
}

// A loader's batch holds the writers' lock for its whole transaction; the summary and the
// report read what is committed meanwhile instead of waiting for it.
TEST_P(RecordsTest, ReadersDoNotWaitForALoadersBatch) {
  ASSERT_EQ(Load({File("line.jsonl", Lines(kHandSet))}), 0);
  const std::unique_ptr<Database> loader = OpenDatabase(db_);
  loader->BeginExclusive();
  EXPECT_EQ(Summary()["total"]["attempts"], 5);
  std::string out, err;
  EXPECT_EQ(Tool({"report", "--from", db_, "-o", dir_.Path("report.html")}, &out, &err), 0) << err;
  loader->Rollback();
}

TEST_P(RecordsTest, WrongUseIsRefusedBeforeAnythingIsTouched) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"load", "--to", "x.sqlite"}, "load needs at least one file"},
      {{"summary", "--by", "colour"}, "--by takes station, image, day, work-order or slot"},
      {{"summary", "--since", "yesterday"}, "--since takes a date, YYYY-MM-DD"},
      {{"report"}, "report needs -o FILE.html"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(Tool(c.args, &out, &err), 64) << c.says;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  std::string out, err;
  EXPECT_EQ(Load({dir_.Path("missing.jsonl")}, &out, &err), 2);
  EXPECT_NE(err.find("cannot read " + dir_.Path("missing.jsonl")), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Databases, RecordsTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& param) { return param.param; });

// Two loaders at once, each with both stations' files in its own order: the writers' lock makes
// them take turns, so every record is stored once, and every unit's first attempt is the earliest
// (each loader sees the units the other committed).
TEST(RecordsPostgresTest, TwoLoadersAtOnceGiveEachRecordOnce) {
  ASSERT_TRUE(Server().Running()) << Server().Error();
  OpenDatabase(Server().Url("postgres"))->Execute("CREATE DATABASE concurrent");
  const std::string db = Server().Url("concurrent");
  vexor::testing::TempDir dir;
  std::vector<Attempt> first, second;
  for (int n = 1; n <= 20000; ++n) {
    // 10,000 units, each tried twice (a failure, then a pass), the tries split across files.
    char time[32];
    std::snprintf(time, sizeof time, "2026-12-16T%02d:%02d:%02dZ", n / 3600 % 24, n / 60 % 60,
                  n % 60);
    const std::string serial = "U" + std::to_string((n + 1) / 2);
    (n % 2 ? first : second)
        .push_back({n, time, n % 4 < 2 ? "a" : "b", serial, n % 2 ? "timeout" : "ok",
                    n % 2 ? "the device never asked" : "", "1", "W"});
  }
  const std::string a = WriteText(dir, "a.jsonl", Lines(first));
  const std::string b = WriteText(dir, "b.jsonl", Lines(second));
  ChildProcess one({VEXOR_RECORDS_PROGRAM, "load", a, b, "--to", db});
  ChildProcess two({VEXOR_RECORDS_PROGRAM, "load", b, a, "--to", db});
  EXPECT_EQ(one.Wait(std::chrono::seconds(300)), 0) << one.Err();
  EXPECT_EQ(two.Wait(std::chrono::seconds(300)), 0) << two.Err();
  const std::vector<Row> counts = OpenDatabase(db)->Query(
      "SELECT COUNT(*), COUNT(DISTINCT id), SUM(first_attempt), SUM(first_attempt * passed) "
      "FROM records");
  EXPECT_EQ(counts, (std::vector<Row>{{"20000", "20000", "10000", "0"}}));
  const std::vector<Row> tally = OpenDatabase(db)->Query(
      "SELECT SUM(attempts), SUM(first_attempts), SUM(first_passes) FROM tally");
  EXPECT_EQ(tally, (std::vector<Row>{{"20000", "10000", "0"}}));
}

}  // namespace
}  // namespace vexor::records

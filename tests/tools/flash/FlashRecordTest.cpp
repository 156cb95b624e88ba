// vexor-flash's records and what the end of an update says: the coverage of the region served,
// --require-complete, the --report file and --json, the summary of several ports, --info,
// --list-ports --json, and the progress line in a narrow terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FileSizeLimit.h"
#include "FlashHarness.h"
#include "HostName.h"
#include "JsonLines.h"
#include "PtyPair.h"
#include "RecordSchema.h"
#include "RegionSha256.h"
#include "TestFiles.h"

namespace vexor::flash {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vexor::testing::ChildProcess;
using vexor::testing::Contains;
using vexor::testing::ExpectedOutcome;
using vexor::testing::ImageBytes;
using vexor::testing::JsonLines;
using vexor::testing::kComplete;
using vexor::testing::kRegion;
using vexor::testing::LastLine;
using vexor::testing::LimitFileSize;
using vexor::testing::Lines;
using vexor::testing::Pattern;
using vexor::testing::PtyPair;
using vexor::testing::ReadFile;
using vexor::testing::RegionSha256Of;
using vexor::testing::WriteFile;

class FlashRecordTest : public vexor::testing::FlashFixture {
 protected:
  // A device played by the test: after the first poll it asks for `requests` (answered, the
  // frames drained) and then for block 999; *identity: whether anything came for that.
  int PlayDevice(const std::vector<std::string>& requests, std::vector<std::string> args,
                 std::string* out, std::string* err, bool* identity = nullptr) {
    PtyPair device;
    args.insert(args.begin(), {"-p", device.slavePath});
    auto flash = StartFlash(args);
    // Until the port is open, the master side reads as hung up.
    EXPECT_TRUE(flash->WaitForOutput("UpLoad step 2 of 4")) << flash->Err();
    EXPECT_EQ(device.Receive(5).size(), 5u) << "no poll came";
    for (const std::string& request : requests) {
      device.Send(request + "\r");
      // The frame ends at its only unescaped end byte; a short read sends none.
      std::vector<std::uint8_t> frame;
      while (frame.empty() || frame.back() != 0xC0) {
        const std::vector<std::uint8_t> more = device.Receive(1);
        if (more.empty()) break;
        frame.insert(frame.end(), more.begin(), more.end());
      }
    }
    device.Send("ASK084 999\r");
    const int status = flash->Wait();
    if (identity) *identity = !device.Receive(1, 300ms).empty();
    *out = flash->Out();
    *err = flash->Err();
    return status;
  }
};

// Requests for blocks of 0x100 (78 of them and the 32-byte tail), but for those skipped.
std::vector<std::string> BlockRequests(std::vector<int> skipped) {
  std::vector<std::string> requests;
  for (int number = 0; number <= 78; ++number) {
    if (std::find(skipped.begin(), skipped.end(), number) != skipped.end()) continue;
    requests.push_back(number < 78 ? "ASK100 " + std::string(number < 10 ? "00" : "0") +
                                         std::to_string(number)
                                   : "ASK020 624");  // 32 bytes at 19968
  }
  return requests;
}

TEST_F(FlashRecordTest, ADeviceThatSkipsPartOfTheFirmwareIsToldApart) {
  const std::vector<std::string> whole = BlockRequests({});
  // The tail holds only the description's end: the firmware itself is whole without it.
  const std::vector<std::string> noTail = BlockRequests({78});
  const std::vector<std::string> hole = BlockRequests({40});
  const struct {
    const char* name;
    std::vector<std::string> requests;
    const char* option;  // nullptr: none
    int status;
    std::string says;  // on standard error, or (status 0, whole) standard output
  } cases[] = {
      {"whole", whole, nullptr, 0, "\n     20000 bytes served; "},
      {"the description's tail skipped", noTail, nullptr, 0, "\n     19968 bytes served; "},
      {"a block skipped: --allow-incomplete makes it a warning", hole, "--allow-incomplete", 0,
       "warning: 19744 of the region's 20000 bytes served; the firmware NOT whole (19956 "
       "bytes): the first never served are bytes 10240 to 10495"},
      // The outcome line says it failed; -v's details below it say where.
      {"a block skipped fails", hole, nullptr, 5,
       ": incomplete: the firmware was not served whole\n     the identity record was not sent: "
       "19744 of the region's 20000 bytes served; the firmware NOT whole (19956 bytes): the "
       "first never served are bytes 10240 to 10495\n"},
      {"a block skipped: --require-complete, the default said aloud", hole, "--require-complete", 5,
       "not sent: 19744 of the region's 20000 bytes served; the firmware NOT whole"},
      // Repeated requests count once.
      {"the first block thrice",
       {"ASKFFF 000", "ASKFFF 000", "ASKFFF 000"},
       nullptr,
       5,
       "not sent: 4095 of the region's 20000 bytes served;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-i", image_, "--report", dir_.Path("line.jsonl"), "-v"};
    if (c.option) args.push_back(c.option);
    std::string out, err;
    bool identity = false;
    EXPECT_EQ(PlayDevice(c.requests, args, &out, &err, &identity), c.status) << out << err;
    // A device told it has everything must have been given everything, unless allowed.
    EXPECT_EQ(identity, c.status == 0);
    const json record = JsonLines(vexor::testing::Text(ReadFile(dir_.Path("line.jsonl")))).back();
    EXPECT_EQ(record["result"], c.status == 0 ? "ok" : "incomplete");
    EXPECT_EQ(record["identity_time"].is_null(), c.status != 0);
    EXPECT_TRUE(
        Contains(c.status == 0 && c.says.find("warning") == std::string::npos ? out : err, c.says))
        << out << err;
    EXPECT_EQ(Contains(out, kComplete), c.status == 0) << out;
  }
}

// An image beyond what the device can address (999 blocks of 0xFFF) once ended in a silent
// "update complete"; the device can only ever be served part of it.
TEST_F(FlashRecordTest, ARegionTooLargeToAddressNeverEndsInSilentSuccess) {
  const std::string huge = dir_.Path("huge.img");
  WriteFile(huge, ImageBytes({}, Pattern(20'000'000, 1), "RFID-X(1-65535) big"));
  std::string out, err;
  EXPECT_EQ(PlayDevice({"ASKFFF 000"}, {"-i", huge, "--allow-incomplete"}, &out, &err), 0) << err;
  EXPECT_TRUE(Contains(err,
                       "warning: 4095 of the region's 20000027 bytes served; the firmware "
                       "NOT whole (20000000 bytes)"))
      << err;
  EXPECT_EQ(PlayDevice({"ASKFFF 000"}, {"-i", huge}, &out, &err), 5) << err;
}

const std::regex kUuid(R"([0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

TEST_F(FlashRecordTest, ReportHoldsEveryFieldAndIsAppendedToNeverRewritten) {
  const std::string report = dir_.Path("line.jsonl");
  std::string firstLine;
  std::vector<std::string> ids;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    std::string port;
    auto sim = StartSim({}, &port);
    // The second names its station; the image is given relative to the flasher's folder.
    std::vector<std::string> args = {"-p", port, "-i", "image.bin", "--report", report};
    if (attempt == 2) args.insert(args.end(), {"--station", "line-3"});
    auto flash = StartFlash(
        args, {.workingDirectory = std::filesystem::path(image_).parent_path().string()});
    EXPECT_EQ(flash->Wait(), 0) << flash->Err();
    EXPECT_EQ(sim->Wait(), 0);
    const std::vector<std::string> lines = Lines(vexor::testing::Text(ReadFile(report)));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(attempt));
    if (attempt == 1) firstLine = lines[0];
    EXPECT_EQ(lines[0], firstLine) << "an earlier record changed";

    const nlohmann::ordered_json r = nlohmann::ordered_json::parse(lines.back());
    const std::vector<std::string> fields = {"time",
                                             "station",
                                             "port",
                                             "usb",
                                             "adapter_latency_ms",
                                             "image",
                                             "description",
                                             "region_bytes",
                                             "region_sha256",
                                             "bytes_served",
                                             "payload_complete",
                                             "requests",
                                             "identity_time",
                                             "seconds",
                                             "result",
                                             "device_error",
                                             "exit_status",
                                             "id",
                                             "schema_version",
                                             "vexor_version",
                                             "reason",
                                             "phases",
                                             "work_order",
                                             "operator",
                                             "slot",
                                             "usb_path",
                                             "signer",
                                             "signature"};
    std::vector<std::string> keys;
    for (const auto& item : r.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, fields);
    EXPECT_TRUE(std::regex_match(r["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")))
        << r["time"];
    EXPECT_EQ(r["station"], attempt == 2 ? "line-3" : HostName());
    EXPECT_EQ(r["port"], port);
    EXPECT_TRUE(r["usb"].is_null());                 // a pseudo-terminal is no USB device
    EXPECT_TRUE(r["adapter_latency_ms"].is_null());  // nor has it a latency timer
    EXPECT_EQ(r["image"], image_);
    EXPECT_EQ(r["description"], vexor::testing::kDescription);
    EXPECT_EQ(r["region_bytes"], kRegion);
    EXPECT_EQ(r["region_sha256"], RegionSha256Of(image_, kRegion));
    EXPECT_EQ(r["bytes_served"], kRegion);
    EXPECT_EQ(r["payload_complete"], true);
    EXPECT_EQ(r["requests"], 80);  // 78 blocks of 0x100, the tail, block 999
    // The local time, with the station's offset from UTC.
    EXPECT_TRUE(std::regex_match(r["identity_time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << r["identity_time"];
    EXPECT_GT(r["seconds"].get<double>(), 0);
    EXPECT_EQ(r["result"], "ok");
    EXPECT_TRUE(r["device_error"].is_null());
    EXPECT_EQ(r["exit_status"], 0);
    EXPECT_TRUE(std::regex_match(r["id"].get<std::string>(), kUuid)) << r["id"];
    ids.push_back(r["id"]);
    EXPECT_EQ(r["schema_version"], 1);
    EXPECT_EQ(r["vexor_version"], VEXOR_VERSION);
    EXPECT_TRUE(r["reason"].is_null());
    // The three steps add up to the attempt, each reached.
    const double searching = r["phases"]["searching"], programming = r["phases"]["programming"],
                 testMode = r["phases"]["test_mode"];
    EXPECT_GT(programming, 0);
    EXPECT_GE(searching, 0);
    EXPECT_GE(testMode, 0);
    EXPECT_LE(searching + programming + testMode, r["seconds"].get<double>() + 0.003);
    for (const char* unknown : {"work_order", "operator", "slot", "usb_path", "signer"}) {
      EXPECT_TRUE(r[unknown].is_null()) << unknown;
    }
    EXPECT_EQ(r["signature"], "unsigned");
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(vexor::testing::RecordSchemaFailures(report), "");
}

// Every failure says in words what happened, and its record still validates.
TEST_F(FlashRecordTest, AFailedAttemptsRecordSaysWhy) {
  const struct {
    const char* name;
    std::vector<std::string> requests;  // none: the device never asks
    std::vector<std::string> args;
    std::string result;
    std::string reason;
    bool searched, programmed;
  } cases[] = {
      {"never asked",
       {},
       {"--find-timeout=1"},
       "timeout",
       "the device never asked for the image: no line in 1 s",
       true,
       false},
      {"silent after a block",
       {"ASK100 000", "ASK100 001"},
       {"--timeout=1"},
       "timeout",
       "no line from the device for 1 s after block 1 (2%)",
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = dir_.Path(std::string(c.name) + ".jsonl");
    PtyPair device;
    std::vector<std::string> args = {"-p", device.slavePath, "-i", image_, "--report", report};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto flash = StartFlash(args);
    ASSERT_TRUE(flash->WaitForOutput("UpLoad step 2 of 4")) << flash->Err();
    if (!c.requests.empty()) {
      EXPECT_EQ(device.Receive(5).size(), 5u) << "no poll came";
    }
    for (const std::string& request : c.requests) device.Send(request + "\r");
    EXPECT_EQ(flash->Wait(), 4) << flash->Err();
    const std::vector<json> records = JsonLines(vexor::testing::Text(ReadFile(report)));
    ASSERT_EQ(records.size(), 1u);
    const json& r = records[0];
    EXPECT_EQ(r["result"], c.result);
    EXPECT_EQ(r["reason"], c.reason);
    EXPECT_EQ(r["phases"]["searching"].is_number(), c.searched) << r["phases"];
    EXPECT_EQ(r["phases"]["programming"].is_number(), c.programmed) << r["phases"];
    EXPECT_TRUE(r["phases"]["test_mode"].is_null()) << r["phases"];
    EXPECT_EQ(vexor::testing::RecordSchemaFailures(report), "");
  }
}

TEST_F(FlashRecordTest, HostileTextIsEscapedAndDecodedInTheRecord) {
  // ESC, a quote, a backslash, a control byte and Windows-1251 Cyrillic ("Поиск").
  const std::string description = "RFID\x1b[2J\"\\\x01 \xcf\xee\xe8\xf1\xea";
  const std::string hostile = dir_.Path("hostile.img");
  WriteFile(hostile, ImageBytes(Pattern(10), Pattern(19000, 5), description));
  std::string port;
  auto sim = StartSim({"--error", "11", "--error-at", "1"}, &port, hostile);
  auto flash = StartFlash({"-p", port, "-i", hostile, "--json"});
  EXPECT_EQ(flash->Wait(), 2) << flash->Err();
  sim->Wait();
  const std::string out = flash->Out();
  for (char c : out) {
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << "a raw control byte";
  }
  const std::vector<json> records = JsonLines(out);  // --json: nothing but records
  ASSERT_EQ(records.size(), 1u) << out;
  EXPECT_EQ(records[0]["description"], "RFID\x1b[2J\"\\\x01 Поиск");
  EXPECT_EQ(records[0]["result"], "device-error");
  EXPECT_EQ(records[0]["device_error"], 11);
  EXPECT_EQ(records[0]["exit_status"], 2);
  EXPECT_EQ(records[0]["payload_complete"], false);
  EXPECT_TRUE(records[0]["identity_time"].is_null());
  EXPECT_TRUE(Contains(flash->Err(), "device error 11")) << flash->Err();
}

TEST_F(FlashRecordTest, SeveralPortsGiveARecordEachAndASummary) {
  std::string first, second;
  auto sim1 = StartSim({}, &first);
  auto sim2 = StartSim({"--error", "11", "--error-at", "2"}, &second);
  const std::string missing = dir_.Path("ttyUSB9");
  const std::string report = dir_.Path("line.jsonl");
  auto flash = StartFlash(
      {"-p", first, "-p", second, "-p", missing, "-i", image_, "--report", report, "--json"});
  EXPECT_EQ(flash->Wait(), 2) << flash->Err();
  sim1->Wait();
  sim2->Wait();
  // The same records on standard output and in the file, in the order the attempts ended.
  const std::vector<json> printed = JsonLines(flash->Out());
  const std::vector<json> written = JsonLines(vexor::testing::Text(ReadFile(report)));
  EXPECT_EQ(printed, written);
  ASSERT_EQ(written.size(), 3u);
  std::map<std::string, std::string> results;
  std::map<std::string, json> reasons;
  for (const json& r : written) {
    results[r["port"]] = r["result"];
    reasons[r["port"]] = r["reason"];
  }
  EXPECT_EQ(results, (std::map<std::string, std::string>{
                         {first, "ok"}, {second, "device-error"}, {missing, "open-failed"}}));
  EXPECT_TRUE(reasons[first].is_null());
  EXPECT_EQ(reasons[second].get<std::string>().rfind(
                "device error 11 (data integrity violated); the device says: ", 0),
            0u)
      << reasons[second];
  EXPECT_EQ(
      reasons[missing].get<std::string>().rfind("cannot open " + missing + ": no such port", 0), 0u)
      << reasons[missing];
  std::set<std::string> ids;
  for (const json& r : written) ids.insert(r["id"].get<std::string>());
  EXPECT_EQ(ids.size(), 3u) << "each attempt has an id of its own";
  EXPECT_EQ(vexor::testing::RecordSchemaFailures(report), "");
  // The summary goes with the failures, on standard error (standard output holds records).
  // Each failed port has its outcome line; the summary counts the reasons.
  EXPECT_EQ(LastLine(flash->Err()), "1 of 3 updated; failed: 1 device error 11, 1 open failed");
  EXPECT_TRUE(Contains(flash->Err(), ExpectedOutcome("FAIL", second, "device error 11")))
      << flash->Err();
  EXPECT_TRUE(Contains(flash->Err(), ExpectedOutcome("FAIL", missing, "cannot open " + missing)))
      << flash->Err();
}

// A line that cannot keep its records must not update a device it could not account for.
TEST_F(FlashRecordTest, AReportThatCannotBeWrittenStopsTheFlasherBeforeAnyDevice) {
  const std::string fifo = dir_.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string report;
    std::string reason;
  } cases[] = {
      {dir_.Path("no-such-folder") + "/line.jsonl", "No such file or directory"},
      // Once the device was updated and then the program blocked here for good.
      {fifo, "not a regular file"},
      {dir_.Path(""), "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    PtyPair device;
    auto flash = StartFlash({"-p", device.slavePath, "-i", image_, "--report", c.report});
    EXPECT_EQ(flash->Wait(10s), 7) << flash->Err();
    EXPECT_TRUE(Contains(flash->Err(), "cannot append to '" + c.report + "': " + c.reason +
                                           "; no device was touched"))
        << flash->Err();
    EXPECT_FALSE(Contains(flash->Out(), "UpLoad step")) << flash->Out();
    EXPECT_TRUE(device.Receive(1, 0ms).empty()) << "the device was polled";
  }
}

// A full disk after the start: the device is updated, but its record cannot be appended. The
// program says so, gives the record on standard error, leaves the file as it was and ends
// with its own status.
TEST_F(FlashRecordTest, ARecordLostAfterTheUpdateFailsWithItsOwnStatusAndLeavesTheFileWhole) {
  const std::string report = dir_.Path("line.jsonl");
  const std::string earlier = "{\"earlier\":\"" + std::string(82, 'x') + "\"}\n";  // 100 bytes
  WriteFile(report, vexor::testing::Bytes(earlier.begin(), earlier.end()));
  std::string port;
  auto sim = StartSim({}, &port);
  auto flash = StartFlash({"-p", port, "-i", image_, "--report", report});
  // The file may grow by 50 bytes: the record starts, and the disk is full.
  LimitFileSize(flash->Pid(), 150);
  EXPECT_EQ(flash->Wait(), 7) << flash->Err();
  EXPECT_EQ(sim->Wait(), 0);
  EXPECT_TRUE(Contains(flash->Out(), kComplete)) << flash->Out();
  const std::string err = flash->Err();
  EXPECT_TRUE(Contains(err, "[" + port + "] record not written: cannot append to '" + report +
                                "': File too large\n"))
      << err;
  const std::string said = "1 record could not be written to " + report +
                           "; here they are as the file would hold them:\n";
  ASSERT_TRUE(Contains(err, said)) << err;
  const json record = json::parse(Lines(err.substr(err.find(said) + said.size())).at(0));
  EXPECT_EQ(record["port"], port);
  EXPECT_EQ(record["result"], "ok");
  EXPECT_EQ(vexor::testing::Text(ReadFile(report)), earlier);
}

TEST_F(FlashRecordTest, OneFileFlasherSaysWhatItCarriesUnderItsOwnName) {
  const std::string oneFile = dir_.Path("rfid-update");
  WriteFile(dir_.Path("fw.bin"), Pattern(5000, 2));
  ChildProcess packNow({VEXOR_PACK_PROGRAM, "--payload", dir_.Path("fw.bin"), "--base",
                        VEXOR_FLASH_PROGRAM, "--description", vexor::testing::kDescription, "-o",
                        oneFile});
  ASSERT_EQ(packNow.Wait(), 0) << packNow.Err();

  ChildProcess info({oneFile, "--info"});
  EXPECT_EQ(info.Wait(), 0) << info.Err();
  const std::size_t total = 5000 + std::string(vexor::testing::kDescription).size() + 8;
  for (const std::string& line :
       {"T:            " + std::to_string(total), std::string("payload size: 5000"),
        "description:  " + std::string(vexor::testing::kDescription),
        "SHA-256:      " + RegionSha256Of(oneFile, total) + " (of the region's T bytes)"}) {
    EXPECT_TRUE(Contains(info.Out(), line + "\n")) << line << "\n" << info.Out();
  }
  // The same facts for a script: one JSON object.
  ChildProcess infoJson({oneFile, "--info", "--json"});
  EXPECT_EQ(infoJson.Wait(), 0) << infoJson.Err();
  const std::vector<json> objects = JsonLines(infoJson.Out());
  ASSERT_EQ(objects.size(), 1u) << infoJson.Out();
  EXPECT_EQ(objects[0]["file"], oneFile);
  EXPECT_EQ(objects[0]["region_bytes"], total);
  EXPECT_EQ(objects[0]["payload_bytes"], 5000);
  EXPECT_EQ(objects[0]["description"], vexor::testing::kDescription);
  EXPECT_EQ(objects[0]["device_name"], "RFID-X(1-65535)");
  EXPECT_EQ(objects[0]["region_sha256"], RegionSha256Of(oneFile, total));
  EXPECT_EQ(objects[0]["signature"], "unsigned");
  // A firmware file as it comes from the build, given to --info: said so, under the program's
  // own name, with no trailer numbers read from the firmware's bytes.
  ChildProcess raw({oneFile, "--info", "-i", dir_.Path("fw.bin")});
  EXPECT_EQ(raw.Wait(), 3);
  EXPECT_EQ(raw.Err().rfind("rfid-update: '" + dir_.Path("fw.bin") +
                                "': no image appended (the last 8 bytes do not describe a region",
                            0),
            0u)
      << raw.Err();
  EXPECT_FALSE(Contains(raw.Err(), "T = ")) << raw.Err();
  ChildProcess help({oneFile, "--help"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_EQ(help.Out().rfind("usage: rfid-update -p PORT", 0), 0u) << help.Out();
  ChildProcess wrong({oneFile, "--bogus"});
  EXPECT_EQ(wrong.Wait(), 64);
  EXPECT_EQ(wrong.Err(), "rfid-update: unknown option '--bogus' (try 'rfid-update --help')\n");
}

TEST_F(FlashRecordTest, ListPortsAsJson) {
  PtyPair freePty;
  const std::string missing = dir_.Path("ttyACM3");
  ChildProcess list({VEXOR_FLASH_PROGRAM, "--list-ports", "--json"},
                    {.environment = {{"VEXOR_PORTS", freePty.slavePath + ":" + missing}}});
  EXPECT_EQ(list.Wait(), 0);
  const std::vector<json> lines = JsonLines(list.Out());
  ASSERT_GE(lines.size(), 2u) << list.Out();  // hints about running port grabbers may follow
  EXPECT_EQ(lines[0]["port"], freePty.slavePath);
  EXPECT_EQ(lines[0]["state"], "free");
  EXPECT_TRUE(lines[0]["error"].is_null());
  EXPECT_TRUE(lines[0]["latency_timer_ms"].is_null());  // a pseudo-terminal has none
  EXPECT_TRUE(lines[0]["latency_note"].is_null());
  EXPECT_EQ(lines[1]["port"], missing);
  EXPECT_EQ(lines[1]["state"], "gone");
  EXPECT_TRUE(lines[1]["error"].is_number());
  EXPECT_TRUE(Contains(lines[1]["reason"].get<std::string>(), "No such file or directory"));
}

// What a 40-column terminal receives, cut into what each redraw leaves on the screen's line.
std::vector<std::string> Redraws(const std::string& out) {
  std::vector<std::string> drawn;
  std::size_t at = 0;
  while ((at = out.find("\r\x1b[K", at)) != std::string::npos) {
    at += 4;
    const std::size_t end = out.find_first_of("\r\n", at);
    drawn.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return drawn;
}

std::size_t Characters(const std::string& utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

TEST_F(FlashRecordTest, ProgressLineFitsANarrowTerminalAndEndsBeforeTheLastWord) {
  const struct {
    const char* name;
    bool interrupt;
    std::string last;
  } cases[] = {{"completed", false, "updated in "},
               {"Ctrl-C while searching", true, "interrupted (SIGINT) while searching"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string port;
    // Paced like the real line, so the bar is drawn a few times; three polls before a request.
    auto sim = StartSim({"--baud", "115200", "--polls", "3"}, &port);
    auto flash = StartFlash({"-p", port, "-i", image_}, {.outputTerminal = true,
                                                         .columns = 40,
                                                         .errorsWithOutput = true,
                                                         .environment = {{"TERM", "xterm"}}});
    if (c.interrupt) {
      ASSERT_TRUE(flash->WaitForOutput("searching: 1 poll sent")) << flash->Out();
      flash->Signal(SIGINT);
    }
    EXPECT_EQ(flash->Wait(), c.interrupt ? 130 : 0) << flash->Out();
    sim->Wait();
    const std::string out = flash->Out();
    // The progress lines (the search's polls, the bar) are cut to fit: they never wrap.
    std::size_t progress = 0;
    for (const std::string& line : Redraws(out)) {
      if (!std::regex_search(line, std::regex(R"(^(searching: |\s*\d+%))"))) continue;
      ++progress;
      EXPECT_LT(Characters(line), 40u) << line;
    }
    EXPECT_GT(progress, 0u) << out;
    // The last word is a line of its own, after the progress line ended with a newline, and
    // nothing is drawn after it.
    const std::size_t last = out.rfind(ExpectedOutcome(c.interrupt ? "STOP" : "OK", port, c.last));
    ASSERT_NE(last, std::string::npos) << out;
    EXPECT_EQ(out.find("\r\x1b[K", last), std::string::npos) << out;
    EXPECT_TRUE(out[last - 1] == '\n') << out;
    EXPECT_EQ(out.back(), '\n') << out;
  }
}

// A device that stops reading, then Ctrl-C: the frame the stop cut off never reached the device
// whole, and the frames the port took whole did. The record counts exactly those.
TEST_F(FlashRecordTest, BytesServedCountsOnlyFramesThatWentOutWhole) {
  const std::string big = dir_.Path("big.img");
  WriteFile(big, ImageBytes({}, Pattern(200'000, 7), vexor::testing::kDescription));
  const std::string report = dir_.Path("line.jsonl");
  PtyPair device;
  auto flash = StartFlash({"-p", device.slavePath, "-i", big, "--report", report});
  ASSERT_TRUE(flash->WaitForOutput("UpLoad step 2 of 4")) << flash->Err();
  ASSERT_EQ(device.Receive(5).size(), 5u) << "no poll came";
  // Far more than the terminal holds: the flasher is left writing into a full line.
  std::string requests;
  for (int block = 0; block < 40; ++block) {
    requests += "ASKFFF 0" + std::string(block < 10 ? "0" : "") + std::to_string(block) + "\r";
  }
  device.Send(requests);
  // Until the line stops filling: the flasher waits in the middle of a frame (or, on a slow
  // day, between two, which counts the same either way).
  int queued = -1;
  for (int still = 0; still < 10;) {
    std::this_thread::sleep_for(50ms);
    int now = 0;
    ASSERT_EQ(::ioctl(device.master.get(), FIONREAD, &now), 0);
    still = now > 0 && now == queued ? still + 1 : 0;
    queued = now;
  }
  flash->Signal(SIGINT);
  EXPECT_EQ(flash->Wait(), 130) << flash->Err();
  // Everything that reached the line, polls aside: each whole frame ends with its only end byte.
  const std::vector<std::uint8_t> arrived = device.Receive(1'000'000, 500ms);
  const std::string poll = "PROG\xC0";
  const std::string line(arrived.begin(), arrived.end());
  auto frames = std::count(line.begin(), line.end(), '\xC0');
  for (auto at = line.find(poll); at != std::string::npos; at = line.find(poll, at + 1)) --frames;
  ASSERT_GT(frames, 0);
  const std::vector<json> records = JsonLines(vexor::testing::Text(ReadFile(report)));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["result"], "interrupted");
  EXPECT_EQ(records[0]["bytes_served"], frames * 0xFFF) << arrived.size() << " bytes arrived";
}

}  // namespace
}  // namespace vexor::flash

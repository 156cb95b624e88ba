// The fields the loader reads from a record line without building the whole document: each
// column's text as the record has it, whatever the order, nesting or type of its values.
#include <gtest/gtest.h>

#include <memory_resource>
#include <optional>
#include <string>

#include "RecordFields.h"

namespace vexor::records {
namespace {

constexpr const char* kBase = R"("id":"u1","time":"2026-12-16T10:00:00Z","result":"ok")";

std::string Line(const std::string& extra) {
  return "{" + std::string(kBase) + (extra.empty() ? "" : "," + extra) + "}";
}

TEST(RecordFieldsTest, EachColumnGetsTheRecordsValue) {
  const struct {
    std::string line;
    std::string station, slot;
    std::optional<std::string> serial, seconds, port;
  } cases[] = {
      {Line(""), "", "", std::nullopt, std::nullopt, std::nullopt},
      {Line(R"("station":"a","slot":"3","port":"/dev/ttyUSB0","seconds":28.5)"), "a", "3",
       std::nullopt, "28.5", "/dev/ttyUSB0"},
      // A number, a boolean or null where text is expected: the number's JSON text, or nothing.
      {Line(R"("slot":3,"seconds":30,"station":true,"port":null)"), "true", "3", std::nullopt, "30",
       std::nullopt},
      {Line(R"("seconds":1e2)"), "", "", std::nullopt, "100.0", std::nullopt},
      // Seconds that are not a number are no seconds.
      {Line(R"("seconds":"28.5")"), "", "", std::nullopt, std::nullopt, std::nullopt},
      // The serial is the one in the record's own "usb", not one nested deeper or elsewhere.
      {Line(R"("usb":{"vid":"1a2b","serial":"S1","more":{"serial":"X"}})"), "", "", "S1",
       std::nullopt, std::nullopt},
      {Line(R"("other":{"serial":"X"},"usb":{"inner":{"serial":"Y"}})"), "", "", std::nullopt,
       std::nullopt, std::nullopt},
      {Line(R"("usb":{"serial":""})"), "", "", std::nullopt, std::nullopt, std::nullopt},
      {Line(R"("usb":[{"serial":"X"}])"), "", "", std::nullopt, std::nullopt, std::nullopt},
      // A key given twice: the later value, as a whole document would read it.
      {Line(R"("usb":{"serial":"S1"},"usb":null,"station":"a","station":"b")"), "b", "",
       std::nullopt, std::nullopt, std::nullopt},
      // An object or an array where text is expected: its JSON text.
      {Line(R"("station":{"name":"a","line":[1,2]},"slot":[1])"), R"({"line":[1,2],"name":"a"})",
       "[1]", std::nullopt, std::nullopt, std::nullopt},
      // Escapes are decoded; fields after deep nesting are still found.
      {Line(R"("x":[[{"a":[{}]}]],"station":"l\u0438ne \"7\"\\","slot":"\t")"),
       "l\xd0\xb8ne \"7\"\\", "\t", std::nullopt, std::nullopt, std::nullopt},
  };
  std::pmr::monotonic_buffer_resource texts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string why;
    std::string line = c.line;
    const std::optional<RecordFields> f = ReadRecordFields(line, texts, &why);
    ASSERT_TRUE(f) << why;
    // The fields are the reader's own copies: neither the line nor the parser's next line
    // changes them.
    line.assign(line.size(), ' ');
    ASSERT_TRUE(ReadRecordFields(Line(R"("station":"other","slot":"9","usb":{"serial":"Z"})"),
                                 texts, &why));
    EXPECT_EQ(f->id, "u1");
    EXPECT_EQ(f->time, "2026-12-16T10:00:00Z");
    EXPECT_EQ(f->result, "ok");
    EXPECT_EQ(f->station, c.station);
    EXPECT_EQ(f->slot, c.slot);
    EXPECT_EQ(f->usbSerial, c.serial);
    EXPECT_EQ(f->seconds, c.seconds);
    EXPECT_EQ(f->port, c.port);
  }
}

TEST(RecordFieldsTest, LinesThatAreNoRecordSayWhy) {
  const struct {
    std::string line, why;
  } cases[] = {
      {"not json", "is not a JSON object"},
      {R"(["id","u1"])", "is not a JSON object"},
      {"3", "is not a JSON object"},
      {Line("") + "x", "is not a JSON object"},
      {R"({"id":"u1","time":"2026-12-16T10:00:00Z","result":"ok")", "is not a JSON object"},
      {R"({"time":"2026-12-16T10:00:00Z","result":"ok"})",
       "has no id (written before records carried one)"},
      {R"({"id":"","time":"2026-12-16T10:00:00Z","result":"ok"})",
       "has no id (written before records carried one)"},
      {R"({"id":"u1","time":"2026-12","result":"ok"})", "has no time or no result"},
      {R"({"id":"u1","time":"2026-12-16T10:00:00Z","result":null})", "has no time or no result"},
  };
  std::pmr::monotonic_buffer_resource texts;
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(ReadRecordFields(c.line, texts, &why)) << c.line;
    EXPECT_EQ(why, c.why) << c.line;
  }
}

}  // namespace
}  // namespace vexor::records

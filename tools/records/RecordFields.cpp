#include "RecordFields.h"

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace vexor::records {
namespace {

using Json = nlohmann::json;

// The fields the columns take, as the record names them; the USB serial sits in "usb".
enum Field {
  kId,
  kTime,
  kStation,
  kImage,
  kWorkOrder,
  kSlot,
  kPort,
  kResult,
  kReason,
  kSeconds,
  kUsbSerial,
  kFieldCount,
  kNone = kFieldCount
};
constexpr std::array<const char*, kUsbSerial> kTopLevelNames = {
    "id", "time", "station", "image", "work_order", "slot", "port", "result", "reason", "seconds"};

// Each field's value as text (none where missing or null), as the record had it.
struct Captured {
  std::array<std::optional<std::string>, kFieldCount> text;
  bool secondsIsNumber = false;
};

Field TopLevelField(const std::string& key) {
  for (std::size_t i = 0; i < kTopLevelNames.size(); ++i) {
    if (key == kTopLevelNames[i]) return static_cast<Field>(i);
  }
  return kNone;
}

// Reads the wanted fields as the parser meets them; everything else is only checked to be JSON.
// A wanted field whose value is an object or an array asks for the whole document instead.
class FieldReader : public nlohmann::json_sax<Json> {
 public:
  Captured captured;
  bool rootIsObject = false;
  bool needsDocument = false;

  bool null() override { return Scalar(std::nullopt, false); }
  bool boolean(bool value) override { return Scalar(value ? "true" : "false", false); }
  bool number_integer(number_integer_t value) override {
    return Scalar(std::to_string(value), true);
  }
  bool number_unsigned(number_unsigned_t value) override {
    return Scalar(std::to_string(value), true);
  }
  // Written as the whole document would write it, so either way gives the same text.
  bool number_float(number_float_t value, const string_t&) override {
    return Scalar(Json(value).dump(), true);
  }
  bool string(string_t& value) override { return Scalar(std::move(value), false); }
  bool binary(binary_t&) override { return Scalar(std::nullopt, false); }  // not in JSON text

  bool start_object(std::size_t) override {
    if (depth_ == 0) rootIsObject = true;
    if (depth_ == 1 && usbNext_) inUsb_ = true;
    return Nested();
  }
  bool end_object() override {
    if (--depth_ == 1) inUsb_ = false;
    return true;
  }
  bool start_array(std::size_t) override { return Nested(); }
  bool end_array() override {
    --depth_;
    return true;
  }

  bool key(string_t& name) override {
    target_ = kNone;
    usbNext_ = false;
    if (depth_ == 1) {
      target_ = TopLevelField(name);
      if (name == "usb") {
        usbNext_ = true;
        captured.text[kUsbSerial].reset();  // a later "usb" replaces an earlier one
      }
    } else if (depth_ == 2 && inUsb_ && name == "serial") {
      target_ = kUsbSerial;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool Scalar(std::optional<std::string> value, bool isNumber) {
    if (target_ != kNone) {
      captured.text[target_] = std::move(value);
      if (target_ == kSeconds) captured.secondsIsNumber = isNumber;
    }
    target_ = kNone;
    usbNext_ = false;
    return true;
  }
  bool Nested() {
    if (target_ != kNone) needsDocument = true;
    target_ = kNone;
    usbNext_ = false;
    ++depth_;
    return true;
  }

  int depth_ = 0;
  Field target_ = kNone;
  bool usbNext_ = false;  // the value about to start is the top level's "usb"
  bool inUsb_ = false;
};

std::optional<std::string> TextOf(const Json& record, const char* field) {
  const auto it = record.find(field);
  if (it == record.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  return it->dump();  // a slot given as a number, say
}

// The rare record with an object where text was expected: read as a whole document.
std::optional<Captured> CaptureFromDocument(const std::string& line) {
  const Json record = Json::parse(line, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  Captured captured;
  for (std::size_t i = 0; i < kTopLevelNames.size(); ++i) {
    captured.text[i] = TextOf(record, kTopLevelNames[i]);
  }
  const auto seconds = record.find("seconds");
  captured.secondsIsNumber = seconds != record.end() && seconds->is_number();
  if (const auto usb = record.find("usb"); usb != record.end() && usb->is_object()) {
    captured.text[kUsbSerial] = TextOf(*usb, "serial");
  }
  return captured;
}

std::optional<Captured> Capture(const std::string& line) {
  FieldReader reader;
  if (!Json::sax_parse(line, &reader) || !reader.rootIsObject) return std::nullopt;
  if (reader.needsDocument) return CaptureFromDocument(line);
  return std::move(reader.captured);
}

}  // namespace

std::optional<RecordFields> ReadRecordFields(const std::string& line, std::string* why) {
  std::optional<Captured> captured = Capture(line);
  if (!captured) {
    *why = "is not a JSON object";
    return std::nullopt;
  }
  auto& text = captured->text;
  if (!text[kId] || text[kId]->empty()) {
    *why = "has no id (written before records carried one)";
    return std::nullopt;
  }
  if (!text[kTime] || text[kTime]->size() < 10 || !text[kResult]) {
    *why = "has no time or no result";
    return std::nullopt;
  }
  if (text[kUsbSerial] && text[kUsbSerial]->empty()) text[kUsbSerial].reset();
  if (!captured->secondsIsNumber) text[kSeconds].reset();
  return RecordFields{
      std::move(*text[kId]),       std::move(*text[kTime]),       text[kStation].value_or(""),
      text[kImage].value_or(""),   text[kWorkOrder].value_or(""), text[kSlot].value_or(""),
      std::move(*text[kResult]),   text[kReason].value_or(""),    std::move(text[kPort]),
      std::move(text[kUsbSerial]), std::move(text[kSeconds])};
}

}  // namespace vexor::records

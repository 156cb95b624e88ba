#include "RecordFields.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <string_view>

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

// Each field's value as text (none where missing or null), as the record had it: a view into
// the parser's buffer, or into `owned` where the text had to be made (a number's, say). Views
// into `owned` stay valid because a Captured is filled in place and never moved.
struct Captured {
  std::array<std::optional<std::string_view>, kFieldCount> text;
  std::array<std::string, kFieldCount> owned;
  bool secondsIsNumber = false;

  Captured() = default;
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;

  void Clear() {
    text.fill(std::nullopt);
    secondsIsNumber = false;
  }

  void Set(Field field, std::optional<std::string> value) {
    if (!value) {
      text[field].reset();
      return;
    }
    owned[field] = std::move(*value);
    text[field] = owned[field];
  }
};

Field TopLevelField(std::string_view key) {
  for (std::size_t i = 0; i < kTopLevelNames.size(); ++i) {
    if (key == kTopLevelNames[i]) return static_cast<Field>(i);
  }
  return kNone;
}

// Reads the wanted fields as the parser meets them; everything else is only checked to be JSON.
// A wanted field whose value is an object or an array asks for the whole document instead.
class FieldReader : public nlohmann::json_sax<Json> {
 public:
  explicit FieldReader(Captured& into) : captured(into) {}

  Captured& captured;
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
      captured.Set(target_, std::move(value));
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
bool CaptureFromDocument(std::string_view line, Captured& captured) {
  const Json record = Json::parse(line, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return false;
  for (std::size_t i = 0; i < kTopLevelNames.size(); ++i) {
    captured.Set(static_cast<Field>(i), TextOf(record, kTopLevelNames[i]));
  }
  const auto seconds = record.find("seconds");
  captured.secondsIsNumber = seconds != record.end() && seconds->is_number();
  captured.text[kUsbSerial].reset();
  if (const auto usb = record.find("usb"); usb != record.end() && usb->is_object()) {
    captured.Set(kUsbSerial, TextOf(*usb, "serial"));
  }
  return true;
}

// The fast read, with simdjson: the whole line is checked to be JSON (and UTF-8) at gigabytes a
// second, and only the wanted fields are looked at, in the order the line has them (a field given
// twice: the last counts). None where this read cannot answer alike: a line simdjson refuses
// (malformed, or a number beyond 64 bits that the other read keeps as a float), or a wanted
// field holding an object or an array (kept as the whole document writes it).
class FastReader {
 public:
  // The texts captured stay valid until the next Read.
  bool Read(std::string_view line, Captured& captured) {
    padded_.assign(line);
    padded_.append(simdjson::SIMDJSON_PADDING, '\0');
    simdjson::dom::element root;
    if (parser_.parse(padded_.data(), line.size(), false).get(root) != simdjson::SUCCESS) {
      return false;
    }
    simdjson::dom::object record;
    if (root.get(record) != simdjson::SUCCESS) return false;
    for (const simdjson::dom::key_value_pair field : record) {
      if (field.key == "usb") {
        captured.text[kUsbSerial].reset();  // a later "usb" replaces an earlier one
        if (!UsbSerial(field.value, captured)) return false;
        continue;
      }
      const Field target = TopLevelField(field.key);
      if (target == kNone) continue;
      if (!Scalar(field.value, target, captured)) return false;
      if (target == kSeconds) captured.secondsIsNumber = field.value.is_number();
    }
    return true;
  }

 private:
  // The serial of "usb" where it is an object; false where the serial is itself nested.
  static bool UsbSerial(simdjson::dom::element usb, Captured& captured) {
    simdjson::dom::object fields;
    if (usb.get(fields) != simdjson::SUCCESS) return true;  // null, or not an object: none
    for (const simdjson::dom::key_value_pair field : fields) {
      if (field.key == "serial" && !Scalar(field.value, kUsbSerial, captured)) return false;
    }
    return true;
  }

  // The value as the slower read gives it: text as text (a view into the parser's buffer), null
  // as none, any other scalar as its JSON text; false for an object or an array.
  static bool Scalar(simdjson::dom::element value, Field field, Captured& captured) {
    switch (value.type()) {
      case simdjson::dom::element_type::STRING:
        captured.text[field] = value.get_string().value_unsafe();
        return true;
      case simdjson::dom::element_type::NULL_VALUE:
        captured.text[field].reset();
        return true;
      case simdjson::dom::element_type::BOOL:
        captured.text[field] = value.get_bool().value_unsafe() ? "true" : "false";
        return true;
      case simdjson::dom::element_type::INT64:
        captured.Set(field, std::to_string(value.get_int64().value_unsafe()));
        return true;
      case simdjson::dom::element_type::UINT64:
        captured.Set(field, std::to_string(value.get_uint64().value_unsafe()));
        return true;
      case simdjson::dom::element_type::DOUBLE:
        captured.Set(field, Json(value.get_double().value_unsafe()).dump());
        return true;
      default:
        return false;
    }
  }

  simdjson::dom::parser parser_;
  std::string padded_;
};

// False where the line is no JSON object.
bool Capture(std::string_view line, Captured& captured) {
  // One parser a reading thread: it keeps its buffers from line to line.
  thread_local FastReader fast;
  if (fast.Read(line, captured)) return true;
  captured.Clear();
  FieldReader reader(captured);
  if (!Json::sax_parse(line, &reader) || !reader.rootIsObject) return false;
  if (reader.needsDocument) return CaptureFromDocument(line, captured);
  return true;
}

}  // namespace

std::string_view KeepText(std::string_view text, std::pmr::memory_resource& texts) {
  if (text.empty()) return "";  // not a null view: that is no text at all to SQLite
  char* kept = static_cast<char*>(texts.allocate(text.size(), 1));
  std::memcpy(kept, text.data(), text.size());
  return {kept, text.size()};
}

std::optional<RecordFields> ReadRecordFields(std::string_view line,
                                             std::pmr::memory_resource& texts, std::string* why) {
  Captured captured;
  if (!Capture(line, captured)) {
    *why = "is not a JSON object";
    return std::nullopt;
  }
  auto& text = captured.text;
  if (!text[kId] || text[kId]->empty()) {
    *why = "has no id (written before records carried one)";
    return std::nullopt;
  }
  if (!text[kTime] || text[kTime]->size() < 10 || !text[kResult]) {
    *why = "has no time or no result";
    return std::nullopt;
  }
  if (text[kUsbSerial] && text[kUsbSerial]->empty()) text[kUsbSerial].reset();
  if (!captured.secondsIsNumber) text[kSeconds].reset();
  auto keep = [&](Field field) { return KeepText(text[field].value_or(""), texts); };
  auto keepIfAny = [&](Field field) -> std::optional<std::string_view> {
    if (!text[field]) return std::nullopt;
    return KeepText(*text[field], texts);
  };
  return RecordFields{keep(kId),        keep(kTime),      keep(kStation),     keep(kImage),
                      keep(kWorkOrder), keep(kSlot),      keep(kResult),      keep(kReason),
                      keepIfAny(kPort), keepIfAny(kUsbSerial), keepIfAny(kSeconds)};
}

}  // namespace vexor::records

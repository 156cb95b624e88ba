// The update record: whatever bytes the image's description and the system's texts about the
// device hold, the record is one line of valid JSON, with no raw control byte in it, every field
// there, and the description reading back as its Windows-1251 decoding.
//
// Input: the description up to the first 0x00; the rest, cut at each 0x01, gives in turn the
// USB serial, manufacturer, product, the port and the image path.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TextCodec.h"
#include "UpdateRecord.h"

namespace {

using vexor::fuzz::Require;

std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == '\x01') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  pieces.resize(std::max<std::size_t>(pieces.size(), 5));
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  const std::string data(reinterpret_cast<const char*>(input), size);
  const std::size_t cut = data.find('\0');
  vexor::flash::UpdateRecord record;
  record.description = data.substr(0, cut);
  const std::vector<std::string> pieces =
      Pieces(cut == std::string::npos ? std::string() : data.substr(cut + 1));
  record.usb = vexor::flash::UsbIdentity{"16c0", "05df", pieces[0], pieces[1], pieces[2]};
  record.port = pieces[3];
  record.image = pieces[4];
  record.result = "ok";
  record.identityTime = vexor::LocalDateTime{2016, 6, 2, 19, 49, 30};

  const std::string line = vexor::flash::RecordJson(record);
  for (unsigned char c : line) Require(c >= 0x20, "no raw control byte in a record");
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(line);
  } catch (const nlohmann::json::exception&) {
    Require(false, "the record is valid JSON");
  }
  Require(parsed.is_object() && parsed.size() == 28, "every field, once");
  Require(parsed["description"] == vexor::DecodeCp1251(record.description),
          "the description reads back decoded");
  Require(parsed["usb"].is_object() && parsed["usb"]["vid"] == "16c0", "the USB identity kept");
  Require(parsed["identity_time"] == "2016-06-02T19:49:30+00:00", "the identity time kept");
  return 0;
}

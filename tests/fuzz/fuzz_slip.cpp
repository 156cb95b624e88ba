// Block frames: any data must survive stuffing exactly, with one end byte and nothing else
// the device could mistake for the end of the frame.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ByteSink.h"
#include "FuzzSupport.h"
#include "Messages.h"

namespace {

using vexor::fuzz::Bytes;
using vexor::fuzz::Require;

class RecordingSink : public vexor::ByteSink {
 public:
  void Write(std::span<const std::uint8_t> bytes) override {
    writes.emplace_back(bytes.begin(), bytes.end());
  }
  std::vector<Bytes> writes;
};

std::size_t CountSpecialBytes(std::span<const std::uint8_t> data) {
  std::size_t count = 0;
  for (std::uint8_t byte : data) count += byte == 0xC0 || byte == 0xDB;
  return count;
}

void CheckFrame(std::span<const std::uint8_t> data, std::span<const std::uint8_t> frame) {
  Require(frame.size() == data.size() + CountSpecialBytes(data) + 1, "frame length");
  std::size_t ends = 0;
  for (std::uint8_t byte : frame) ends += byte == 0xC0;
  Require(ends == 1 && frame.back() == 0xC0, "exactly one end byte, last");
  std::optional<Bytes> decoded = vexor::fuzz::DecodeFrame(frame);
  Require(decoded.has_value(), "frame decodes");
  Require(std::equal(decoded->begin(), decoded->end(), data.begin(), data.end()), "round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  std::span<const std::uint8_t> data(input, size);

  // The output buffer is exactly as large as the worst case; a sanitizer sees any overrun.
  std::vector<std::uint8_t> frame(2 * data.size() + 1);
  std::size_t length = vexor::StuffFrame(data, frame);
  Require(length <= frame.size(), "StuffFrame stays in its buffer");
  CheckFrame(data, std::span(frame.data(), length));

  RecordingSink sink;
  bool sent = vexor::SendFrame(sink, data);
  if (data.size() > vexor::kMaxBlockSize) {
    Require(!sent && sink.writes.empty(), "oversized block refused, nothing written");
    // The largest block the device may ask for still goes out whole.
    data = data.first(vexor::kMaxBlockSize);
    sent = vexor::SendFrame(sink, data);
  }
  Require(sent && sink.writes.size() == 1, "one write per frame");
  CheckFrame(data, sink.writes.front());
  return 0;
}

/*
 * Turns blocks, the poll and the ask byte into single Write calls on the sink. SendFrame has
 * StuffFrame escape a block into a stack buffer first, while the poll and the ask byte go out
 * unstuffed. BuildIdentityRecord only fills the caller's buffer, with PackDateTime's stamp in it,
 * and sends nothing.
 */
#include "Messages.h"

#include <algorithm>

namespace vexor {

// C0 DB 01 becomes DB DC DB DD 01 C0, so C0 occurs only as the end mark; empty data gives a lone
// C0.
std::size_t StuffFrame(std::span<const std::uint8_t> data, std::span<std::uint8_t> out) {
  std::size_t n = 0;
  for (std::uint8_t byte : data) {
    if (byte == kSlipEnd) {
      out[n++] = kSlipEsc;
      out[n++] = kSlipEscEnd;
    } else if (byte == kSlipEsc) {
      out[n++] = kSlipEsc;
      out[n++] = kSlipEscEsc;
    } else {
      out[n++] = byte;
    }
  }
  out[n++] = kSlipEnd;
  return n;
}

bool SendFrame(ByteSink& sink, std::span<const std::uint8_t> data) {
  // StuffFrame does not check out's size; this cap keeps the frame within 2 * 4095 + 1 = 8191
  // bytes.
  if (data.size() > kMaxBlockSize) return false;
  std::array<std::uint8_t, kFrameBufferSize> frame;
  std::size_t length = StuffFrame(data, frame);
  sink.Write(std::span<const std::uint8_t>(frame.data(), length));
  return true;
}

void SendPoll(ByteSink& sink) { sink.Write(kPollMessage); }

void SendAsk(ByteSink& sink) {
  const std::uint8_t ask = kAskByte;
  sink.Write(std::span<const std::uint8_t>(&ask, 1));
}

std::uint32_t PackDateTime(const LocalDateTime& when) {
  auto field = [](int value, int bits) {
    return static_cast<std::uint32_t>(value) & ((1u << bits) - 1);
  };
  return field(when.year % 100, 7) << 25 | field(when.month, 4) << 21 | field(when.day, 5) << 16 |
         field(when.hour, 5) << 11 | field(when.minute, 6) << 5 | field(when.second / 2, 5);
}

void BuildIdentityRecord(std::span<std::uint8_t> buffer, std::string_view name,
                         const LocalDateTime& when) {
  std::fill_n(buffer.begin(), kIdentityRecordSize, std::uint8_t{0});
  std::size_t length = std::min(name.size(), kIdentityRecordSize);
  // copy_n, not memcpy: an empty name may have no storage at all (a null data pointer).
  std::copy_n(name.begin(), length, buffer.begin());
  // Stored after the name, so a name longer than 58 bytes has its bytes 58 to 61 overwritten.
  std::uint32_t stamp = PackDateTime(when);
  for (int i = 0; i < 4; ++i) {
    buffer[kIdentityStampOffset + i] = static_cast<std::uint8_t>(stamp >> (8 * i));
  }
}

}  // namespace vexor

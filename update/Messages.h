// The bytes the host sends to the device: the poll, block frames, the identity record and the
// ask byte. Each message goes to the sink in one Write call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ByteSink.h"
#include "LocalTime.h"

namespace vexor {

inline constexpr std::uint8_t kSlipEnd = 0xC0;
inline constexpr std::uint8_t kSlipEsc = 0xDB;
inline constexpr std::uint8_t kSlipEscEnd = 0xDC;
inline constexpr std::uint8_t kSlipEscEsc = 0xDD;

inline constexpr std::uint8_t kAskByte = 0x69;
inline constexpr std::array<std::uint8_t, 5> kPollMessage{'P', 'R', 'O', 'G', kSlipEnd};

// A block holds at most 0xFFF bytes, so a stuffed frame (every byte doubled, plus the end byte)
// always fits the 8192-byte output buffer.
inline constexpr std::size_t kMaxBlockSize = 0xFFF;
inline constexpr std::size_t kFrameBufferSize = 8192;
inline constexpr std::size_t kBlockBufferSize = 8192;

inline constexpr std::size_t kIdentityRecordSize = 132;
inline constexpr std::size_t kIdentityStampOffset = 58;

// Stuffs data into out (which must hold 2 * data.size() + 1 bytes) and returns the frame length.
std::size_t StuffFrame(std::span<const std::uint8_t> data, std::span<std::uint8_t> out);

// Stuffs up to kMaxBlockSize bytes and writes the frame, end byte included, in one Write.
// Larger data is a caller error: nothing is written and false is returned.
bool SendFrame(ByteSink& sink, std::span<const std::uint8_t> data);

void SendPoll(ByteSink& sink);
void SendAsk(ByteSink& sink);

// MS-DOS date/time layout with the year held modulo 100; odd seconds lose their remainder.
std::uint32_t PackDateTime(const LocalDateTime& when);

// Clears the first 132 bytes of buffer, copies in the name (cut to 132 bytes), then writes the
// packed time stamp little-endian at offset 58. buffer must hold at least 132 bytes.
void BuildIdentityRecord(std::span<std::uint8_t> buffer, std::string_view name,
                         const LocalDateTime& when);

}  // namespace vexor

// The receiver's line assembly: whatever the cable delivers, and however the reads happen to cut
// it, the lines handed on are the same, none empty, none over 255 characters, none with CR or LF.
//
// Input: byte 0 gives the number n (low four bits) of chunk-length bytes that follow; each gives
// one read's length minus one, and the reads cycle through them. The rest is the byte stream.
// With n = 0 the stream arrives in one read.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Receiver.h"

namespace {

using vexor::fuzz::Require;
using vexor::serial::LineAssembler;

struct Assembled {
  std::vector<std::string> lines;
  std::string pending;
};

// Feeds the stream in reads of the given lengths, cycling; an empty list means one read.
Assembled Assemble(std::span<const std::uint8_t> stream, std::span<const std::size_t> reads) {
  LineAssembler assembler;
  Assembled out;
  auto onLine = [&](std::string line) {
    Require(!line.empty(), "no empty line");
    Require(line.size() <= LineAssembler::kMaxLine, "no line over 255 characters");
    Require(line.find_first_of("\r\n") == std::string::npos, "no CR or LF in a line");
    out.lines.push_back(std::move(line));
    Require(assembler.LineBuf.empty(), "a handed-on line leaves the buffer empty");
  };
  std::size_t next = 0;
  for (std::size_t turn = 0; next < stream.size(); ++turn) {
    std::size_t length = reads.empty() ? stream.size() : reads[turn % reads.size()];
    length = std::min(length, stream.size() - next);
    assembler.Feed(stream.subspan(next, length), onLine);
    next += length;
    Require(assembler.LineBuf.size() <= LineAssembler::kMaxLine, "buffer stays within 255");
  }
  out.pending = assembler.LineBuf;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  std::span<const std::uint8_t> data(input, size);
  std::vector<std::size_t> reads;
  if (!data.empty()) {
    std::size_t count = std::min<std::size_t>(data[0] & 0x0F, data.size() - 1);
    for (std::size_t i = 0; i < count; ++i) reads.push_back(std::size_t{data[1 + i]} + 1);
    data = data.subspan(1 + count);
  }

  Assembled expected;
  expected.lines = vexor::fuzz::SplitDeviceLines(data, &expected.pending);

  const std::size_t oneByte[] = {1};
  for (std::span<const std::size_t> split :
       {std::span<const std::size_t>(reads), std::span<const std::size_t>(oneByte)}) {
    Assembled got = Assemble(data, split);
    Require(got.lines == expected.lines, "lines equal the reference's");
    Require(got.pending == expected.pending, "unfinished line equals the reference's");
  }
  return 0;
}

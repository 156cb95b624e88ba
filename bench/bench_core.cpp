// vexor-bench-core: in-process figures of the update core (Google Benchmark).
//   SendFrame    stuffing and framing one block, random data and the worst case (all 0xC0);
//                bytes/s counts the block's data bytes
//   Obrab        one block request handled whole: the image file opened, read and closed, the
//                frame built and handed to a sink that discards it
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ByteSink.h"
#include "ImageContainer.h"
#include "LineHandler.h"
#include "Messages.h"
#include "QuietDisplay.h"

namespace {

using vexor::ByteSink;

// Takes the frame and keeps nothing but its length, so the figure is the core's alone.
class DiscardSink : public ByteSink {
 public:
  void Write(std::span<const std::uint8_t> bytes) override {
    written += bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  std::uint64_t written = 0;
};

std::vector<std::uint8_t> RandomBytes(std::size_t n) {
  std::mt19937 random(20160602);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::uint8_t> data(n);
  for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(byte(random));
  return data;
}

void SendFrameOf(benchmark::State& state, const std::vector<std::uint8_t>& data) {
  DiscardSink sink;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vexor::SendFrame(sink, data));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(data.size()));
  state.counters["frame_bytes"] =
      static_cast<double>(sink.written) /
      static_cast<double>(std::max<std::int64_t>(1, static_cast<std::int64_t>(state.iterations())));
}

void BM_SendFrameRandom(benchmark::State& state) {
  SendFrameOf(state, RandomBytes(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_SendFrameRandom)->Arg(0x100)->Arg(0xFFF);

void BM_SendFrameAllC0(benchmark::State& state) {
  SendFrameOf(state, std::vector<std::uint8_t>(static_cast<std::size_t>(state.range(0)), 0xC0));
}
BENCHMARK(BM_SendFrameAllC0)->Arg(0x100)->Arg(0xFFF);

// --- Obrab ----------------------------------------------------------------------------------

// An image of 998 blocks of 0xFFF in a folder of its own, removed when the program ends.
class ImageFile {
 public:
  static constexpr std::int32_t kTotal = 998 * 0xFFF;

  ImageFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexor-core-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir_ = pattern;
    const std::string description = "VXBENCH(1-9) core";
    std::vector<std::uint8_t> region =
        RandomBytes(static_cast<std::size_t>(kTotal) - description.size() - 8);
    region.insert(region.end(), description.begin(), description.end());
    for (std::uint32_t value :
         {static_cast<std::uint32_t>(description.size()), static_cast<std::uint32_t>(kTotal)}) {
      for (int i = 0; i < 4; ++i) region.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    std::ofstream(path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(region.data()),
               static_cast<std::streamsize>(region.size()));
  }
  ~ImageFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string path() const { return dir_ + "/image.bin"; }

 private:
  std::string dir_;
};

const ImageFile& Image() {
  static const ImageFile image;
  return image;
}

void BM_Obrab(benchmark::State& state) {
  const auto size = static_cast<std::int32_t>(state.range(0));
  vexor::QuietDisplay display;
  DiscardSink sink;
  vexor::LineHandler handler(display, sink, Image().path());
  // Every block number in turn, as an update asks for them.
  std::vector<std::string> lines;
  char line[16];
  for (int number = 0; number < 998 && number * size < ImageFile::kTotal - size; ++number) {
    std::snprintf(line, sizeof line, "ASK%03X %03d", static_cast<unsigned>(size), number);
    lines.emplace_back(line);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(handler.Obrab(lines[next]));
    next = next + 1 == lines.size() ? 0 : next + 1;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_Obrab)->Arg(0x010)->Arg(0x100)->Arg(0xFFF);

// The image's share of one request: the file opened anew, T and the block read, the file
// closed, as every request does it so that the file may be replaced between two of them.
void BM_RequestImageRead(benchmark::State& state) {
  const auto size = static_cast<std::int32_t>(state.range(0));
  std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
  std::int32_t offset = 0;
  for (auto _ : state) {
    vexor::ImageRequestReader image(Image().path());
    const std::int32_t total = image.ReadTotal().value_or(0);
    benchmark::DoNotOptimize(image.ReadBlock(offset, total, block));
    offset = offset + 2 * size > ImageFile::kTotal ? 0 : offset + size;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_RequestImageRead)->Arg(0x010);

}  // namespace

BENCHMARK_MAIN();

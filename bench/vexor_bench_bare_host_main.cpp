// vexor-bench-bare-host: the least a host can do on this machine, as the yardstick for the
// host's share of an update. One thread per port, asleep in a blocking read() until the device
// writes; each block request answered at once from frames built in memory beforehand (no file
// read, no display, no hand-off to another thread, one write). Whatever an update with it costs
// beyond the wire is the machine's: the pseudo-terminal, the wake-ups, the simulator.
//
// With --read-image it reads each block from the image file as the updater must, the file
// opened anew at every request (T and the block read, the file closed) and the frame built
// then: the least a host can do that keeps that rule, so the rule's cost shows apart from the
// rest of the host's.
//
// Takes the flasher's arguments, so the benchmarks start it in the flasher's place:
//   vexor-bench-bare-host [--quiet] [--read-image] -p PORT [-p PORT ...] -i IMAGE
// Ends with status 0 once every port has been sent its identity record, 1 on any failure.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ImageContainer.h"
#include "ImageInfo.h"
#include "LocalTime.h"
#include "Messages.h"

namespace vexor::bench {
namespace {

// The region's bytes and the identity record's name, read once; with readImage, the path the
// blocks are read from at each request instead.
struct Served {
  std::vector<std::uint8_t> region;
  std::string deviceName;
  std::string readImage;
};

Served LoadImage(const std::string& path) {
  const ImageInfo info = ReadImageInfo(path);
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  if (!in.eof() && !in) throw std::runtime_error("cannot read " + path);
  const auto start = file.begin() + info.regionStart;
  return {{start, start + info.total}, info.deviceName, {}};
}

std::vector<std::uint8_t> Stuffed(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> frame(2 * data.size() + 1);
  frame.resize(StuffFrame(data, frame));
  return frame;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// "ASKsss nnn": the size in hex, the number in decimal; false for any other line.
bool ParseRequest(const std::string& line, unsigned& size, unsigned& number) {
  return line.size() >= 10 && line.compare(0, 3, "ASK") == 0 &&
         std::sscanf(line.c_str() + 3, "%3x %3u", &size, &number) == 2;
}

// A whole block read as the updater reads it: the file opened anew, T read from its end, the
// block read at the region's start + offset, the file closed. No frame for a block that does not
// lie whole in the region, as with frames from memory.
std::vector<std::uint8_t> FrameFromFile(const std::string& image, unsigned size, unsigned number) {
  std::uint8_t block[0x1000];
  ImageRequestReader reader(image);
  const std::int32_t total = reader.ReadTotal().value_or(0);
  const auto offset = static_cast<std::int32_t>(number * size);
  const auto wanted = static_cast<std::int32_t>(size);
  if (reader.ReadBlock(offset, total, std::span(block, size)) != wanted) return {};
  return Stuffed(std::span(block, size));
}

// One port's whole update; "" when the identity record went out, else why not.
std::string ServePort(const std::string& path, const Served& served) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &tio);

  // Every frame of a block size, built when that size is first asked for: all blocks but a tail
  // share one size, so this happens once an update (twice with a tail). A block past the
  // region's end has no frame and gets no answer, as with the real host.
  std::vector<std::vector<std::uint8_t>> frames;  // by block number, of framedSize
  unsigned framedSize = 0;
  auto frameFor = [&](unsigned size, unsigned number) -> std::vector<std::uint8_t> {
    const std::size_t offset = static_cast<std::size_t>(number) * size;
    if (offset + size > served.region.size()) return {};
    return Stuffed(std::span(served.region).subspan(offset, size));
  };

  std::string result = "the port closed before the identity record was asked for";
  if (!WriteAll(fd, kPollMessage)) result = "cannot write the poll to " + path;
  std::string line;
  std::uint8_t buffer[4096];
  for (bool done = false; !done;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got && !done; ++i) {
      const char c = static_cast<char>(buffer[i]);
      if (c != '\r' && c != '\n') {
        line.push_back(c);
        continue;
      }
      unsigned size = 0, number = 0;
      const bool request = ParseRequest(line, size, number);
      line.clear();
      if (!request) continue;
      if (number == 999) {
        std::uint8_t record[kIdentityRecordSize];
        BuildIdentityRecord(record, served.deviceName, SystemLocalNow());
        done = true;
        result = WriteAll(fd, Stuffed(record)) ? "" : "cannot write the identity record";
        continue;
      }
      std::vector<std::uint8_t> fromFile;
      if (!served.readImage.empty()) {
        fromFile = FrameFromFile(served.readImage, size, number);
      } else if (size != framedSize) {
        framedSize = size;
        frames.assign(999, {});
        for (unsigned n = 0; n < 999; ++n) frames[n] = frameFor(size, n);
      }
      const std::vector<std::uint8_t>& frame = served.readImage.empty() ? frames[number] : fromFile;
      if (!frame.empty() && !WriteAll(fd, frame)) {
        done = true;
        result = "cannot write to " + path;
      }
    }
  }
  ::close(fd);
  return result.empty() ? "" : path + ": " + result;
}

int Usage() {
  std::fprintf(stderr,
               "usage: vexor-bench-bare-host [--quiet] [--read-image] -p PORT [-p PORT ...] "
               "-i IMAGE\n");
  return 1;
}

int Main(int argc, char** argv) {
  std::vector<std::string> ports;
  std::string image;
  bool readImage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quiet") continue;
    if (arg == "--read-image") {
      readImage = true;
      continue;
    }
    if ((arg != "-p" && arg != "-i") || i + 1 == argc) return Usage();
    (arg == "-p" ? ports.emplace_back() : image) = argv[++i];
  }
  if (ports.empty() || image.empty()) return Usage();
  Served served = LoadImage(image);
  if (readImage) served.readImage = image;
  std::vector<std::string> failures(ports.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < ports.size(); ++i) {
      threads.emplace_back([&, i] { failures[i] = ServePort(ports[i], served); });
    }
  }
  int status = 0;
  for (const std::string& failure : failures) {
    if (failure.empty()) continue;
    std::fprintf(stderr, "vexor-bench-bare-host: %s\n", failure.c_str());
    status = 1;
  }
  return status;
}

}  // namespace
}  // namespace vexor::bench

int main(int argc, char** argv) {
  try {
    return vexor::bench::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vexor-bench-bare-host: %s\n", error.what());
    return 1;
  }
}

// Line assembly: the receiver's bytes in, device lines out; the same on every platform.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "Receiver.h"

namespace vexor::serial {
namespace {

// Runs a table of byte streams through LineAssembler and compares the lines that come out. Each
// row gets an assembler of its own and one Feed call per read, and the callback collects the
// finished lines in order. The list is compared as a whole, so a missing, extra or reordered line
// fails the row.
struct AssemblyRow {
  const char* what;
  std::vector<std::string> reads;  // what each read returned
  std::vector<std::string> lines;
};

TEST(LineAssembler, CutsTheByteStreamIntoLines) {
  const std::string longLine(300, 'x');
  const AssemblyRow rows[] = {
      {"CR", {"ASK100 001\r"}, {"ASK100 001"}},
      {"LF", {"Err 10\n"}, {"Err 10"}},
      {"CR LF is one line", {"abc\r\n"}, {"abc"}},
      {"mixed ends", {"a\nb\rc\r\nd\n\r"}, {"a", "b", "c", "d"}},
      {"lone and repeated ends give nothing", {"\r", "\n", "\r\n\r\n\n"}, {}},
      {"no end yet", {"ASK100"}, {}},
      {"split across reads", {"AS", "K100 0", "01", "\r"}, {"ASK100 001"}},
      {"end in a read of its own", {"abc", "\r", "\ndef", "\r"}, {"abc", "def"}},
      {"300 characters keep the first 255", {longLine + "\r"}, {longLine.substr(0, 255)}},
      {"the overflow is dropped up to the end only",
       {longLine, "\ry\r"},
       {longLine.substr(0, 255), "y"}},
      {"exactly 255", {longLine.substr(0, 255) + "\n"}, {longLine.substr(0, 255)}},
      {"NUL and high bytes are kept",
       {std::string("A\0B\xC0\xFF\r", 6)},
       {std::string("A\0B\xC0\xFF", 5)}},
  };
  for (const AssemblyRow& row : rows) {
    // A new assembler for each row: the row "no end yet" leaves ASK100 pending, which would
    // otherwise start the next row's line.
    LineAssembler assembler;
    std::vector<std::string> lines;
    for (const std::string& read : row.reads) {
      // The length comes from read.size(), so the NUL inside "A\0B" is fed like any other byte.
      assembler.Feed(std::span(reinterpret_cast<const std::uint8_t*>(read.data()), read.size()),
                     [&](std::string line) { lines.push_back(std::move(line)); });
    }
    EXPECT_EQ(lines, row.lines) << row.what;
  }
}

}  // namespace
}  // namespace vexor::serial

// The progress line's parts and device lines made safe for a terminal.
#include <gtest/gtest.h>

#include "TerminalText.h"

namespace vexor::flash {
namespace {

using std::chrono::milliseconds;

TEST(TerminalTextTest, ProgressShowsPercentBytesRateAndTimeLeft) {
  const struct {
    std::int64_t done, total;
    milliseconds elapsed;
    std::string text;
  } cases[] = {
      // Nothing moved yet: no rate to speak of.
      {0, 28623, milliseconds(0), "  0%  0 of 28623 bytes  -- B/s  --:-- left"},
      {512, 28623, milliseconds(0), "  1%  512 of 28623 bytes  -- B/s  --:-- left"},
      // 28111 bytes to go at 512 B/s: 54.9 s, shown rounded up.
      {512, 28623, milliseconds(1000), "  1%  512 of 28623 bytes  512 B/s  0:55 left"},
      // The percentage is rounded down, as the gauge draws it: 99.99% is still 99%.
      {28622, 28623, milliseconds(2000), " 99%  28622 of 28623 bytes  14.0 KiB/s  0:01 left"},
      // A tail request reaches past the end: the gauge clamps, and so does the line.
      {30000, 28623, milliseconds(2000), "100%  28623 of 28623 bytes  14.0 KiB/s  0:00 left"},
      {3145728, 10485760, milliseconds(2000),
       " 30%  3145728 of 10485760 bytes  1.5 MiB/s  0:05 left"},
      // A region of nothing (or a nonsense total) is 0%, never a division by zero.
      {0, 0, milliseconds(1000), "  0%  0 of 0 bytes  -- B/s  --:-- left"},
      {100, -5, milliseconds(1000), "  0%  0 of 0 bytes  -- B/s  --:-- left"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatProgress(c.done, c.total, c.elapsed), c.text);
  }
}

TEST(TerminalTextTest, DurationsAndRatesReadAsPeopleWriteThem) {
  const struct {
    double seconds;
    std::string text;
  } durations[] = {{0, "0:00"},    {0.2, "0:01"},     {59.5, "1:00"},
                   {754, "12:34"}, {3723, "1:02:03"}, {-3, "0:00"}};
  for (const auto& c : durations) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
  const struct {
    double rate;
    std::string text;
  } rates[] = {{0, "0 B/s"},
               {1023, "1023 B/s"},
               {1024, "1.0 KiB/s"},
               {11520, "11.2 KiB/s"},
               {1048576, "1.0 MiB/s"}};
  for (const auto& c : rates) EXPECT_EQ(FormatRate(c.rate), c.text) << c.rate;
}

TEST(TerminalTextTest, DeviceLinesAreDecodedAndControlCharactersShownAsEscapes) {
  const struct {
    std::string cp1251;
    std::string shown;
  } cases[] = {
      {"ASK100 001", "ASK100 001"},
      {"\xce\xf8\xe8\xe1\xea\xe0", "Ошибка"},
      // Line noise must not reach the terminal as commands (colour, cursor, title) or a bell.
      {"\x1b[2J\x07ok", "\\x1B[2J\\x07ok"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"tab\there\x7f", "tab\\x09here\\x7F"},
      {"\x98", "\xef\xbf\xbd"},  // the one byte Windows-1251 leaves undefined
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.cp1251), c.shown);
}

// A port as people know it, whatever the system opens; a name's control bytes escaped.
TEST(TerminalTextTest, PortsShowByTheNamePeopleKnow) {
  const struct {
    std::string path;
    std::string shown;
    std::string shortName;
  } cases[] = {
      {R"(\\.\COM7)", "COM7", "COM7"},
      {R"(\\.\COM12)", "COM12", "COM12"},
      {"COM3", "COM3", "COM3"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0", "ttyUSB0"},
      {"/dev/serial/by-id/usb-1a86_USB_Serial-if00", "/dev/serial/by-id/usb-1a86_USB_Serial-if00",
       "usb-1a86_USB_Serial-if00"},
      {"line/r\x1b[2J", R"(line/r\x1B[2J)", R"(r\x1B[2J)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortDisplayName(c.path), c.shown) << c.path;
    EXPECT_EQ(PortShortName(c.path), c.shortName) << c.path;
  }
}

}  // namespace
}  // namespace vexor::flash

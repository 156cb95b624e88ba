// The packer library: what Pack writes reads back through the updater's own container code, and
// ReadImageInfo refuses trailers that describe no region inside the file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "ImageContainer.h"
#include "ImageInfo.h"
#include "ImagePacker.h"
#include "TestFiles.h"

namespace vexor::pack {
namespace {

using vexor::testing::Bytes;
using vexor::testing::ImageBytes;
using vexor::testing::Pattern;
using vexor::testing::ReadFile;
using vexor::testing::TempDir;
using vexor::testing::WriteFile;

// The message of the std::runtime_error that `action` throws; fails the test when none.
template <typename Action>
std::string ErrorOf(Action&& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  // Reached only when the action returns normally. ADD_FAILURE records the failure without
  // stopping, so the caller goes on with an empty string. An exception of another type passes the
  // catch and is reported by the test framework.
  ADD_FAILURE() << "no error thrown";
  return {};
}

// Masks off the file type bits of st_mode and keeps the permission bits with setuid, setgid and
// sticky, so the result compares directly with a mode given to chmod. The zeroed struct makes the
// result 0 when stat fails.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Names one level deep, hidden ones included. They are sorted because directory_iterator promises
// no order, and the callers compare whole lists before and after a Pack to catch a file left
// behind.
std::vector<std::string> Entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One row of the round trip. The name becomes the suffix of the generated test's name, so it must
// be unique and hold only letters, digits and underscores.
struct RoundTripCase {
  std::string name;
  std::size_t baseSize;  // 0: no --base
  std::size_t payloadSize;
  std::string description;
};

class PackRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {
 protected:
  TempDir dir_;
};

// Checks the written file three ways: byte for byte against ImageBytes, through ImageRequestReader
// as a device would fetch it, and through ReadImageInfo. A layout error shared by the packer and
// one reader still shows in the byte comparison.
TEST_P(PackRoundTripTest, TheContainerReadsBackEveryPart) {
  const RoundTripCase& c = GetParam();
  const Bytes base = Pattern(c.baseSize, 11);
  const Bytes payload = Pattern(c.payloadSize, 3);
  PackRequest request{dir_.Path("fw.bin"), c.description, std::nullopt, dir_.Path("out.img")};
  WriteFile(request.payloadPath, payload);
  // With a base size of 0, basePath stays nullopt and no base file is made. The region then starts
  // at offset 0, which is what ImageBytes builds from an empty base.
  if (c.baseSize > 0) {
    request.basePath = dir_.Path("base");
    WriteFile(*request.basePath, base);
  }
  const PackSummary summary = Pack(request);

  EXPECT_EQ(ReadFile(request.outputPath), ImageBytes(base, payload, c.description));

  // T counts the payload, the description and the 8 trailer bytes, but not the base. WithBase
  // gives 1000 + 14 + 8 = 1022, in a file of 5000 + 1022 = 6022 bytes.
  const auto total = static_cast<std::int32_t>(c.payloadSize + c.description.size() + 8);
  EXPECT_EQ(summary.payloadSize, c.payloadSize);
  EXPECT_EQ(summary.regionSize, total);
  ImageRequestReader reader(request.outputPath);
  EXPECT_EQ(reader.ReadTotal(), total);
  EXPECT_EQ(reader.ReadDescription(), c.description);
  // Every block of the payload, as the device asks for them.
  const std::size_t blockSize = 0x100;
  // The last block is cut to the payload's end: 28558 bytes make 111 blocks of 256 and one of 142.
  // An empty payload asks for no block at all.
  for (std::size_t offset = 0; offset < c.payloadSize; offset += blockSize) {
    std::size_t size = std::min(blockSize, c.payloadSize - offset);
    Bytes block(size);
    ASSERT_EQ(reader.ReadBlock(static_cast<std::int32_t>(offset), total, block),
              static_cast<std::int32_t>(size));
    ASSERT_TRUE(std::equal(block.begin(), block.end(), payload.begin() + offset)) << offset;
  }
  reader.Close();

  ImageInfo info = ReadImageInfo(request.outputPath);
  EXPECT_EQ(info.fileSize, static_cast<std::int64_t>(c.baseSize + total));
  EXPECT_EQ(info.regionStart, static_cast<std::int64_t>(c.baseSize));
  EXPECT_EQ(info.total, total);
  EXPECT_EQ(info.length, static_cast<std::int32_t>(c.description.size()));
  EXPECT_EQ(info.description, c.description);
  EXPECT_EQ(info.payloadSize, static_cast<std::int64_t>(c.payloadSize));
  // The device name is the description up to its first blank, and empty when there is no blank:
  // "DEV(1-9) /bild" gives "DEV(1-9)", while "ONEWORD" gives an empty name rather than the whole
  // word.
  EXPECT_EQ(info.deviceName,
            c.description.substr(
                0, c.description.find(' ') == std::string::npos ? 0 : c.description.find(' ')));
}

// The Cyrillic literal is split before its last "1" because a hex escape takes in every hex digit
// that follows: joined, the compiler would read \xb91 as one character.
INSTANTIATE_TEST_SUITE_P(
    Images, PackRoundTripTest,
    ::testing::Values(RoundTripCase{"Bare", 0, 28558,
                                    "VXRFID(1-65535) /bild 19:49 02.06.16 /code 19:49 02.06.16"},
                      RoundTripCase{"WithBase", 5000, 1000, "DEV(1-9) /bild"},
                      RoundTripCase{"EmptyPayload", 300, 0, "DEV x"},
                      RoundTripCase{"EmptyDescription", 0, 700, ""},
                      RoundTripCase{"NoBlank", 10, 300, "ONEWORD"},
                      RoundTripCase{"Cyrillic", 10, 300,
                                    "\xcf\xf0\xe8\xe1\xee\xf0 \xb9"
                                    "1"},
                      RoundTripCase{"LongDescription", 10, 300, std::string(200, 'd') + " tail"}),
    [](const auto& row) { return row.param.name; });

TEST(PackModeTest, KeepsTheBaseModeOrFollowsTheUmask) {
  TempDir dir;
  WriteFile(dir.Path("fw"), Pattern(10));
  WriteFile(dir.Path("base"), Pattern(10));
  // The same output path is used in each round, so from the second round on an older file with
  // another mode is already there. The mode expected is the base's, not the one the replaced file
  // had.
  for (mode_t mode : {0755, 0700, 0644, 0750}) {
    ASSERT_EQ(::chmod(dir.Path("base").c_str(), mode), 0);
    Pack({dir.Path("fw"), "D x", dir.Path("base"), dir.Path("out")});
    EXPECT_EQ(ModeOf(dir.Path("out")), mode) << std::oct << mode;
  }
  for (mode_t mask : {022, 027, 077}) {
    // The umask belongs to the whole process, so the old one is put back as soon as Pack returns.
    // Without a base the mode is 0666 less the mask: 027 gives 0640 and 077 gives 0600.
    mode_t old = ::umask(mask);
    Pack({dir.Path("fw"), "D x", std::nullopt, dir.Path("bare")});
    ::umask(old);
    EXPECT_EQ(ModeOf(dir.Path("bare")), 0666 & ~mask) << std::oct << mask;
  }
}

TEST(PackErrorTest, NamesTheFileAndReasonAndLeavesNothingBehind) {
  TempDir dir;
  WriteFile(dir.Path("fw"), Pattern(10));
  WriteFile(dir.Path("base"), Pattern(10));
  WriteFile(dir.Path("old.img"), {'o', 'l', 'd'});
  // One byte more than the device can fetch once "D x" and the trailer are added.
  WriteFile(dir.Path("huge"), Bytes(static_cast<std::size_t>(kMaxRegionSize) - 3 - 8 + 1, 0x5A));
  std::filesystem::create_directory(dir.Path("folder"));
  // Every text in `mentions` must occur in the message. The file "huge" holds 4090905 - 3 - 8 + 1
  // = 4090895 bytes, so with "D x" and the trailer its region comes to the 4090906 bytes the last
  // row expects.
  struct {
    std::string name;
    PackRequest request;
    std::vector<std::string> mentions;
  } cases[] = {
      {"MissingPayload",
       {dir.Path("nope"), "D x", std::nullopt, dir.Path("old.img")},
       {dir.Path("nope"), "No such file or directory"}},
      {"PayloadIsAFolder",
       {dir.Path("folder"), "D x", std::nullopt, dir.Path("old.img")},
       {dir.Path("folder"), "Is a directory"}},
      {"MissingBase",
       {dir.Path("fw"), "D x", dir.Path("nobase"), dir.Path("old.img")},
       {dir.Path("nobase"), "No such file or directory"}},
      {"OutputFolderMissing",
       {dir.Path("fw"), "D x", std::nullopt, dir.Path("absent/out.img")},
       {dir.Path("absent/out.img"), "No such file or directory"}},
      {"OutputIsAFolder",
       {dir.Path("fw"), "D x", std::nullopt, dir.Path("folder")},
       {dir.Path("folder"), "Is a directory"}},
      {"LineBreakInDescription",
       {dir.Path("fw"), "D\nx", std::nullopt, dir.Path("old.img")},
       {"one line"}},
      {"RegionTooLargeToFetch",
       {dir.Path("huge"), "D x", std::nullopt, dir.Path("old.img")},
       {dir.Path("huge"), "region of 4090906 bytes", "at most 4090905"}},
  };
  // Taken after all input files exist, so any difference later is something a failed Pack added or
  // removed, such as a temporary file beside the output.
  const auto before = Entries(dir.Root());
  for (const auto& c : cases) {
    std::string message = ErrorOf([&] { Pack(c.request); });
    for (const std::string& part : c.mentions) {
      EXPECT_NE(message.find(part), std::string::npos) << c.name << ": " << message;
    }
    EXPECT_EQ(message.find('\n'), std::string::npos) << c.name << ": one line";
    EXPECT_EQ(Entries(dir.Root()), before) << c.name;
    // Entries does not descend into folders, so a file left inside "folder", which one row names
    // as the output, would not show in the listing above.
    EXPECT_TRUE(Entries(dir.Path("folder")).empty()) << c.name;
    EXPECT_EQ(ReadFile(dir.Path("old.img")), (Bytes{'o', 'l', 'd'})) << c.name;
  }
  // Told apart from the file errors: the program gives it an exit status of its own.
  EXPECT_THROW(Pack({dir.Path("huge"), "D x", std::nullopt, dir.Path("old.img")}), RegionTooLarge);
}

// The output is made by moving a new file into place: over a link or a device node that would
// put a plain file where the system (or the user) keeps something else.
TEST(PackOutputTest, AnOutputThatIsNoRegularFileIsRefusedByWhatItIsAndLeftAlone) {
  TempDir dir;
  WriteFile(dir.Path("fw"), Pattern(10));
  WriteFile(dir.Path("real.img"), {'o', 'l', 'd'});
  std::filesystem::create_symlink(dir.Path("real.img"), dir.Path("link-to-file"));
  std::filesystem::create_symlink("/dev/null", dir.Path("link-to-device"));
  // A plain open for writing waits on a FIFO until someone reads from it, and nobody does here.
  // The refusal therefore has to come from the file's type, or the test would hang.
  ASSERT_EQ(::mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  struct {
    std::string output;
    std::string kind;
  } cases[] = {
      {dir.Path("link-to-file"), "not a regular file (a symbolic link)"},
      {dir.Path("link-to-device"), "not a regular file (a symbolic link)"},
      {dir.Path("fifo"), "not a regular file (a FIFO)"},
  };
  const auto before = Entries(dir.Root());
  for (const auto& c : cases) {
    const std::string message = ErrorOf([&] {
      Pack({dir.Path("fw"), "D x", std::nullopt, c.output});
    });
    EXPECT_NE(message.find("cannot write '" + c.output + "': " + c.kind), std::string::npos)
        << message;
    EXPECT_EQ(Entries(dir.Root()), before) << c.output;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link-to-file")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link-to-device")));
  EXPECT_TRUE(std::filesystem::is_fifo(dir.Path("fifo")));
  // The link's target must keep its bytes too: writing through the link would leave the link in
  // place and pass the checks above, yet change this file.
  EXPECT_EQ(ReadFile(dir.Path("real.img")), (Bytes{'o', 'l', 'd'}));
}

TEST(PackLimitTest, TheLargestRegionTheDeviceCanFetchIsPacked) {
  TempDir dir;
  // The accepted side of the limit: 4090905 - 3 - 8 = 4090894 payload bytes make a region of
  // exactly kMaxRegionSize. One byte more is the "huge" file that is refused with RegionTooLarge.
  WriteFile(dir.Path("fw"), Bytes(static_cast<std::size_t>(kMaxRegionSize) - 3 - 8, 0x5A));
  Pack({dir.Path("fw"), "D x", std::nullopt, dir.Path("out")});
  EXPECT_EQ(ReadImageInfo(dir.Path("out")).total, kMaxRegionSize);
}

TEST(PackOutputTest, ReplacesAnExistingOutputAndMayOverwriteItsBase) {
  TempDir dir;
  const Bytes base = Pattern(50, 1), payload = Pattern(20, 2);
  WriteFile(dir.Path("fw"), payload);
  // The old output is much longer than the new image of 20 + 3 + 8 = 31 bytes, so writing over it
  // without cutting it would leave an old tail that the comparison finds.
  WriteFile(dir.Path("out"), Pattern(5000));
  Pack({dir.Path("fw"), "A b", std::nullopt, dir.Path("out")});
  EXPECT_EQ(ReadFile(dir.Path("out")), ImageBytes({}, payload, "A b"));
  WriteFile(dir.Path("tool"), base);
  // Base and output are the same path, so the base must be read before the output takes its place.
  // The result is 50 + 31 = 81 bytes.
  Pack({dir.Path("fw"), "A b", dir.Path("tool"), dir.Path("tool")});
  EXPECT_EQ(ReadFile(dir.Path("tool")), ImageBytes(base, payload, "A b"));
  EXPECT_EQ(Entries(dir.Root()), (std::vector<std::string>{"fw", "out", "tool"}));
}

// DescriptionProblem answers with an empty string when the text may be used. Other control
// characters, bytes above 0x7F and an empty text pass; whether such text suits the command line is
// not decided here.
TEST(DescriptionProblemTest, OnlyLineBreaksAreRefused) {
  for (const char* bad : {"a\rb", "a\nb", "\n", "abc\r\n"}) {
    EXPECT_FALSE(DescriptionProblem(bad).empty()) << bad;
  }
  for (const std::string& good :
       {std::string(), std::string("abc def"), std::string(500, 'x'), std::string("\t\x01\xff")}) {
    EXPECT_EQ(DescriptionProblem(good), "") << good;
  }
}

struct TrailerCase {
  std::string name;
  Bytes file;
  std::string why;  // empty: accepted
};

class TrailerTest : public ::testing::TestWithParam<TrailerCase> {};

TEST_P(TrailerTest, RefusesTrailersThatDescribeNoRegionInsideTheFile) {
  TempDir dir;
  std::string path = dir.Path("image");
  WriteFile(path, GetParam().file);
  // An accepted row has no message to look at, so it ends here; going on would make ErrorOf report
  // that nothing was thrown.
  if (GetParam().why.empty()) {
    EXPECT_NO_THROW(ReadImageInfo(path));
    return;
  }
  std::string message = ErrorOf([&] { ReadImageInfo(path); });
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find(GetParam().why), std::string::npos) << message;
  // Raw firmware given as an image is the common mistake: the message says how to pack it.
  EXPECT_NE(message.find("vexor-pack --payload FIRMWARE --description TEXT -o IMAGE"),
            std::string::npos)
      << message;
}

TEST(RawFirmwareTest, SaysTheFileCarriesNoAppendedImage) {
  TempDir dir;
  const std::string path = dir.Path("firmware.bin");
  // Firmware bytes whose last eight happen to read as a large negative T.
  Bytes firmware = Pattern(4096, 9);
  // Read as a little-endian signed 32-bit number, these four bytes are negative, because the last
  // one, 0xDB, has its top bit set.
  for (std::uint8_t byte : {0xC0, 0xFF, 0xBF, 0xDB}) firmware.push_back(byte);
  WriteFile(path, firmware);
  const std::string message = ErrorOf([&] { ReadImageInfo(path); });
  EXPECT_NE(message.find("'" + path +
                         "': no image appended (the last 8 bytes do not describe a region: "),
            std::string::npos)
      << message;
  // The trailer's numbers are the firmware's own bytes: none is quoted.
  EXPECT_EQ(message.find("T = "), std::string::npos) << message;
}

// A 100-byte prefix, 20 bytes of payload, "D x" (L = 3): a region of T = 31 in a 131-byte file.
Bytes Trailer(std::uint32_t length, std::uint32_t total) {
  // Both numbers go into the trailer as given, not worked out from the parts, so a row can claim
  // any L and T while the other bytes stay the same.
  return ImageBytes(Pattern(100), Pattern(20), "D x", length, total);
}

// The rows sit on the limits. T = 131 takes in the whole file and 132 is one too many. With T = 31
// there are 23 bytes before the trailer, so L = 24 does not fit; with T = 11 there are 3, so L = 3
// leaves an empty payload and L = 4 is refused. 0xFFFFFFFF reads as -1.
INSTANTIATE_TEST_SUITE_P(
    Trailers, TrailerTest,
    ::testing::Values(TrailerCase{"Valid", Trailer(3, 31), ""},
                      TrailerCase{"WholeFile", Trailer(3, 131), ""},
                      TrailerCase{"EmptyPayload", Trailer(3, 11), ""},
                      TrailerCase{"TNegative", Trailer(3, 0xFFFFFFFF), "T is below 8"},
                      TrailerCase{"TBelowTrailer", Trailer(0, 7), "T is below 8"},
                      TrailerCase{"TOverFile", Trailer(3, 132), "larger than the file"},
                      TrailerCase{"LNegative", Trailer(0xFFFFFFFF, 31), "L is negative"},
                      TrailerCase{"LOverRegion", Trailer(24, 31), "does not fit"},
                      TrailerCase{"LOverSmallRegion", Trailer(4, 11), "does not fit"},
                      TrailerCase{"TooShort", Bytes{1, 2, 3, 4, 5, 6, 7}, "too short"},
                      TrailerCase{"Empty", Bytes{}, "too short"}),
    [](const auto& row) { return row.param.name; });

TEST(ImageInfoOpenTest, NamesAFileThatCannotBeRead) {
  TempDir dir;
  std::string message = ErrorOf([&] { ReadImageInfo(dir.Path("missing")); });
  EXPECT_NE(message.find(dir.Path("missing")), std::string::npos) << message;
  EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
  // On Linux a folder can be opened for reading and only the read fails, so a check of the open
  // alone would not give this reason.
  message = ErrorOf([&] { ReadImageInfo(dir.Root().string()); });
  EXPECT_NE(message.find("Is a directory"), std::string::npos) << message;
}

}  // namespace
}  // namespace vexor::pack

// The image file: which one is used, the start-up caption, and the reads made at each request.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ImageContainer.h"
#include "OwnPath.h"
#include "TestFiles.h"
#include "TextCodec.h"

namespace vexor {
namespace {

using testing::Bytes;
using testing::ImageBytes;
using testing::Pattern;
using testing::TempDir;
using testing::Text;
using testing::WriteFile;

// The shipped description: 57 bytes.
const std::string kShipped = "VXRFID(1-65535) /bild 19:49 02.06.16 /code 19:49 02.06.16";

std::string Repeat(std::size_t count, char c) {
  return std::string(count, c);
}

struct CaptionCase {
  std::string name;
  Bytes file;
  std::string caption;
};

class StartupCaptionTest : public ::testing::TestWithParam<CaptionCase> {
 protected:
  TempDir dir_;
};

TEST_P(StartupCaptionTest, ShowsTheDescriptionOrOneByteOfIt) {
  std::string path = dir_.Path("image.bin");
  WriteFile(path, GetParam().file);
  EXPECT_EQ(StartupCaption(path), GetParam().caption);
}

std::vector<CaptionCase> CaptionCases() {
  const Bytes base = Pattern(300, 1);
  std::string d120 = Repeat(119, 'a') + "Z";
  std::string d121 = Repeat(120, 'b') + "Y";
  const std::string plain = "The quick brown fox jumps";  // no region at all
  return {
      // T = 28623 for a 57-byte description.
      {"Shipped", ImageBytes(base, Pattern(28623 - 57 - 8), kShipped), kShipped},
      {"Exactly120", ImageBytes(base, Pattern(40), d120), d120},
      {"Over120GivesTheLastByte", ImageBytes(base, Pattern(40), d121), "Y"},
      {"NegativeGivesTheLastByte", ImageBytes(base, Pattern(40), "dev X", 0xFFFFFFFF, 53), "X"},
      {"Int32MinGivesTheLastByte", ImageBytes(base, Pattern(40), "dev Q", 0x80000000, 53), "Q"},
      {"EmptyDescription", ImageBytes(base, Pattern(40), ""), ""},
      // L within the cap but longer than the file: only the bytes that exist.
      {"LongerThanTheFile", ImageBytes({}, {}, "abc", 100, 11), "abc"},
      // Whatever the last eight bytes hold is taken as L and T: "ox j" is far over 120.
      {"NoRegion", Bytes(plain.begin(), plain.end()), "f"},
      {"Empty", {}, ""},
      {"ThreeBytes", {1, 2, 3}, ""},
      {"SevenBytes", {'a', 'b', 'c', 1, 0, 0, 0}, ""},
      {"TrailerOnly", ImageBytes({}, {}, ""), ""},
  };
}

INSTANTIATE_TEST_SUITE_P(Files, StartupCaptionTest, ::testing::ValuesIn(CaptionCases()),
                         [](const auto& row) { return row.param.name; });

TEST(StartupCaptionOpenTest, NamesAFileThatCannotBeOpened) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path("folder"));
  for (const std::string& path :
       {dir.Path("missing.bin"), dir.Path("folder"), dir.Path("прошивка.bin")}) {
    // The caption is Windows-1251 text; a Cyrillic path must come through readable.
    EXPECT_EQ(DecodeCp1251(StartupCaption(path)), "Error open file \"" + path + "\"");
  }
}

struct SelectCase {
  std::string name;
  std::vector<const char*> argv;
  int imageParam;
  std::optional<std::string> fileName;  // none: the running executable
};

class SelectImageTest : public ::testing::TestWithParam<SelectCase> {};

TEST_P(SelectImageTest, FirstArgumentOrOwnExecutable) {
  const SelectCase& c = GetParam();
  ImageSelection selection = SelectImage(static_cast<int>(c.argv.size()), c.argv.data());
  EXPECT_EQ(selection.ImageParam, c.imageParam);
  if (!c.fileName) {
    // The full path of this very program, whatever argv[0] says.
    // OwnExecutablePath's own test (one per platform) shows it is this very program.
    ASSERT_TRUE(std::filesystem::path(selection.ImageFileName).is_absolute())
        << selection.ImageFileName;
    EXPECT_EQ(selection.ImageFileName, OwnExecutablePath());
  } else {
    EXPECT_EQ(selection.ImageFileName, *c.fileName);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SelectImageTest,
    ::testing::Values(
        SelectCase{"NoArguments", {"relative/argv0"}, 0, std::nullopt},
        SelectCase{"NoArgvAtAll", {}, 0, std::nullopt},
        SelectCase{"OneArgument", {"prog", "fw.img"}, 1, "fw.img"},
        SelectCase{"SeveralArguments", {"prog", "/a/first.img", "second"}, 1, "/a/first.img"},
        SelectCase{"EmptyArgument", {"prog", ""}, 1, ""}),
    [](const auto& row) { return row.param.name; });

// Links are the platform's affair: its own test file has them.
TEST(ImageExistsTest, OnlyAnExistingNonDirectory) {
  TempDir dir;
  WriteFile(dir.Path("file"), {1});
  WriteFile(dir.Path("empty"), {});
  std::filesystem::create_directory(dir.Path("folder"));
  struct {
    std::string name;
    bool exists;
  } cases[] = {{"file", true}, {"empty", true}, {"missing", false}, {"folder", false}};
  for (const auto& c : cases) EXPECT_EQ(ImageExists(dir.Path(c.name)), c.exists) << c.name;
}

// A file with a 100-byte prefix, a 1000-byte payload and the description "DEV x": T = 1013.
class RequestReadTest : public ::testing::Test {
 protected:
  static constexpr std::int32_t kTotal = 1000 + 5 + 8;

  void SetUp() override { Write(ImageBytes(Pattern(100, 9), Pattern(1000), "DEV x")); }

  void Write(Bytes bytes) {
    file_ = std::move(bytes);
    WriteFile(path_, file_);
  }

  // What a block read returns: the bytes it produced, cut to the count it reported.
  Bytes ReadBlock(std::int32_t offset, std::int32_t total, std::size_t size) {
    ImageRequestReader reader(path_);
    EXPECT_TRUE(reader.IsOpen());
    Bytes out(size, 0xEE);
    std::int32_t got = reader.ReadBlock(offset, total, out);
    EXPECT_GE(got, 0);
    EXPECT_TRUE(std::all_of(out.begin() + std::max(got, 0), out.end(), [](std::uint8_t b) {
      return b == 0xEE;
    })) << "bytes written past the count reported";
    out.resize(static_cast<std::size_t>(std::max(got, 0)));
    return out;
  }

  Bytes FileSlice(std::size_t from, std::size_t to) const {
    return Bytes(file_.begin() + from, file_.begin() + to);
  }

  TempDir dir_;
  std::string path_ = dir_.Path("image.bin");
  Bytes file_;
};

TEST_F(RequestReadTest, BlocksAreCountedFromTheRegionStart) {
  const std::size_t start = file_.size() - kTotal;  // 100
  struct {
    std::int32_t offset;
    std::size_t size;
    Bytes expected;
  } cases[] = {
      {0, 256, FileSlice(start, start + 256)},
      {256, 256, FileSlice(start + 256, start + 512)},
      {0, 0, {}},
      // Runs past the end: only what the region still holds (the trailer included).
      {900, 256, FileSlice(start + 900, file_.size())},
      {kTotal - 1, 16, FileSlice(file_.size() - 1, file_.size())},
      {kTotal, 16, {}},
      {5000, 16, {}},
      // Before the region's start nothing is read, not even bytes of the prefix.
      {-1, 16, {}},
      {-99 * 256, 256, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadBlock(c.offset, kTotal, c.size), c.expected) << "offset " << c.offset;
  }
}

TEST_F(RequestReadTest, RegionLargerThanTheFileReadsNothing) {
  const auto size = static_cast<std::int32_t>(file_.size());
  EXPECT_EQ(ReadBlock(0, size, 16), FileSlice(0, 16)) << "a region that is the whole file";
  for (std::int32_t total : {size + 1, size + 1000, INT32_MAX}) {
    for (std::int32_t offset : {0, 1, 500}) {
      EXPECT_TRUE(ReadBlock(offset, total, 64).empty()) << "T " << total << " offset " << offset;
    }
  }
  for (std::int32_t total : {-1, -100, INT32_MIN}) {
    EXPECT_TRUE(ReadBlock(0, total, 64).empty()) << "T " << total;
  }
}

TEST_F(RequestReadTest, TotalAndLengthComeFromTheTrailer) {
  ImageRequestReader reader(path_);
  EXPECT_EQ(reader.ReadTotal(), kTotal);
  EXPECT_EQ(reader.ReadDescriptionLength(), 5);
  EXPECT_EQ(reader.ReadDescription(), "DEV x");
  reader.Close();
  EXPECT_EQ(reader.ReadTotal(), std::nullopt) << "reads after Close";
  Bytes block(16);
  EXPECT_EQ(reader.ReadBlock(0, kTotal, block), 0);
}

TEST_F(RequestReadTest, TinyFilesHaveNoTrailer) {
  struct {
    Bytes file;
    std::optional<std::int32_t> total;
    std::optional<std::int32_t> length;
  } cases[] = {
      {{}, std::nullopt, std::nullopt}, {{7, 0, 0}, std::nullopt, std::nullopt},
      {{9, 0, 0, 0}, 9, std::nullopt},  {{1, 2, 3, 9, 0, 0, 0}, 9, std::nullopt},
      {{3, 0, 0, 0, 9, 0, 0, 0}, 9, 3},
  };
  for (const auto& c : cases) {
    Write(c.file);
    ImageRequestReader reader(path_);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.ReadTotal(), c.total) << c.file.size() << " bytes";
    EXPECT_EQ(reader.ReadDescriptionLength(), c.length) << c.file.size() << " bytes";
    EXPECT_EQ(reader.ReadDescription(), "") << c.file.size() << " bytes";
  }
}

TEST_F(RequestReadTest, DescriptionIsNeverCappedButNeverReadPastTheFile) {
  const std::string long200 = Repeat(150, 'L') + " " + Repeat(49, 'M');
  struct {
    std::string name;
    Bytes file;
    std::string expected;
  } cases[] = {
      {"Shipped", ImageBytes(Pattern(10), Pattern(20), kShipped), kShipped},
      {"Over120", ImageBytes(Pattern(10), Pattern(20), long200), long200},
      {"Empty", ImageBytes(Pattern(10), Pattern(20), ""), ""},
      {"Negative", ImageBytes(Pattern(10), Pattern(20), "dev x", 0xFFFFFFFF, 33), ""},
      {"Int32Min", ImageBytes(Pattern(10), Pattern(20), "dev x", 0x80000000, 33), ""},
      // More than the bytes before the trailer: all of them, from the file's start.
      {"PastTheStart", ImageBytes({'p', 'q'}, {}, "dev x", 1000, 1000), "pqdev x"},
      {"HugeLength", ImageBytes({'p', 'q'}, {}, "dev x", 0x7FFFFFFF, 0), "pqdev x"},
  };
  for (const auto& c : cases) {
    Write(c.file);
    ImageRequestReader reader(path_);
    EXPECT_EQ(reader.ReadDescription(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vexor

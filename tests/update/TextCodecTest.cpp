// Windows-1251 for people: the program's own texts, every byte value, and what cannot convert.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TextCodec.h"
#include "Texts.h"
#include "Utf8.h"

namespace vexor {
namespace {

struct TextCase {
  std::string name;
  std::string_view cp1251;
  std::string utf8;
};

class ProgramTextsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgramTextsTest, DecodeToTheirReading) {
  EXPECT_EQ(DecodeCp1251(GetParam().cp1251), GetParam().utf8);
  EXPECT_EQ(EncodeCp1251(GetParam().utf8), GetParam().cp1251);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ProgramTextsTest,
    ::testing::Values(TextCase{"Step1", texts::kStep1, "UpLoad step 1 of 4"},
                      TextCase{"Step2", texts::kStep2, "UpLoad step 2 of 4"},
                      TextCase{"Step3", texts::kStep3, "UpLoad step 3 of 4"},
                      TextCase{"Step4", texts::kStep4, "UpLoad step 4 of 4"},
                      TextCase{"SelectPort", texts::kSelectPort, "Select COM port"},
                      TextCase{"Searching", texts::kSearchingDevice, "Searching device to "},
                      TextCase{"Programming", texts::kProgramming, "Programming..."},
                      TextCase{"TestMode", texts::kTestMode, "Test mode"},
                      TextCase{"ErrorOpenFile", texts::kErrorOpenFile, "Error open file "},
                      TextCase{"ErrorPrefix", texts::kErrorPrefix, "Ошибка "},
                      TextCase{"ReasonModel", texts::kReasonModel, "Несоответствие модели"},
                      TextCase{"ReasonNumber", texts::kReasonNumber, "Несоответствие номера"},
                      TextCase{"ReasonIntegrity", texts::kReasonIntegrity,
                               "Нарушена целостность данных"},
                      TextCase{"ReasonUnknown", texts::kReasonUnknown, "Неизвестная ошибка"},
                      TextCase{"NoAccessTo", texts::kNoAccessTo, "нет доступа к "},
                      TextCase{"FileEndedEarly", texts::kFileEndedEarly, "файл рано окончился "},
                      TextCase{"PortSearch", texts::kPortSearch, "Поиск порта"}),
    [](const auto& row) { return row.param.name; });

TEST(Cp1251Test, ByteValuesDecodeToTheirCharacters) {
  struct {
    std::string cp1251;
    std::string utf8;
  } cases[] = {
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is a character, not an end
      {"\xC0\xDF\xE0\xFF", "АЯая"},
      {"\xA8\xB8", "Ёё"},
      {"\x88\xB9\x96", "€№–"},
      {"\x80\x90\x9F", "Ђђџ"},
      // 0x98 is the one byte without a character.
      {"a\x98z", "a\xEF\xBF\xBDz"},
      {"\x98\x98", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeCp1251(c.cp1251), c.utf8) << c.utf8;
}

TEST(Cp1251Test, EveryByteButOneSurvivesARoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    if (b != 0x98) all += static_cast<char>(b);
  }
  // Longer than any internal chunk, so conversions in several steps are covered too.
  std::string longText;
  for (int i = 0; i < 40; ++i) longText += all;
  EXPECT_EQ(EncodeCp1251(DecodeCp1251(all)), all);
  EXPECT_EQ(EncodeCp1251(DecodeCp1251(longText)), longText);
}

TEST(Cp1251Test, CharactersWithoutAFormBecomeOneQuestionMarkEach) {
  struct {
    std::string utf8;
    std::string cp1251;
  } cases[] = {
      {"中", "?"},
      {"a😀b", "a?b"},
      {"Я中Я", "\xDF?\xDF"},
      {"\xFF"
       "ab",
       "?ab"},                // not UTF-8 at all
      {"ab\xD0", "ab?"},      // cut off in the middle of a character
      {"x\xD0y", "x?y"},      // a lead byte without its continuation
      {"\xEF\xBF\xBD", "?"},  // the replacement character itself
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeCp1251(c.utf8), c.cp1251) << c.utf8;
}

// Stored text: converted whole, or refused with the reason (characters lacking, not UTF-8).
struct ConversionCase {
  std::string name;
  std::string utf8;
  std::string cp1251;  // when it converts
  std::vector<char32_t> lacking;
  std::optional<std::size_t> firstNonUtf8;
};

class ConvertToCp1251Test : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertToCp1251Test, ConvertsWholeOrSaysWhy) {
  const ConversionCase& c = GetParam();
  const Cp1251Conversion result = ConvertToCp1251(c.utf8);
  EXPECT_EQ(result.lacking, c.lacking);
  EXPECT_EQ(result.firstNonUtf8, c.firstNonUtf8);
  EXPECT_EQ(result.Complete(), c.lacking.empty() && !c.firstNonUtf8);
  if (result.Complete()) {
    EXPECT_EQ(result.cp1251, c.cp1251);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ConvertToCp1251Test,
    ::testing::Values(
        ConversionCase{"Empty", "", "", {}, {}},
        ConversionCase{
            "Ascii", "VXRFID(1-65535) /bild 19:49", "VXRFID(1-65535) /bild 19:49", {}, {}},
        ConversionCase{"Cyrillic",
                       "Прибор(1-9) тест",
                       "\xcf\xf0\xe8\xe1\xee\xf0(1-9) \xf2\xe5\xf1\xf2",
                       {},
                       {}},
        ConversionCase{"OutsideTheLetters", "Ёё№€–", "\xA8\xB8\xB9\x88\x96", {}, {}},
        // Each lacking character once, in the order it first appears.
        ConversionCase{"Snowman", "a☃b", "", {U'\u2603'}, {}},
        ConversionCase{"SeveralLacking", "☃中☃Я中", "", {U'\u2603', U'\u4E2D'}, {}},
        ConversionCase{"BeyondTheBasicPlane", "x😀", "", {U'\U0001F600'}, {}},
        // U+0098 is a character, but 0x98 is the one byte Windows-1251 leaves without one.
        ConversionCase{"NoByteForU0098", "a\xC2\x98", "", {U'\u0098'}, {}},
        // Bytes already in Windows-1251 are not UTF-8: nothing is guessed.
        ConversionCase{"Cp1251Bytes", "\xcf\xf0\xe8", "", {}, 0},
        ConversionCase{"CutOff", "ab\xD0", "", {}, 2},
        ConversionCase{"StrayContinuation",
                       "a\x80"
                       "b",
                       "",
                       {},
                       1},
        ConversionCase{"Overlong", "x\xC0\x80", "", {}, 1},
        ConversionCase{"Surrogate", "\xED\xA0\x80", "", {}, 0},
        ConversionCase{"PastU10FFFF", "ok\xF4\x90\x80\x80", "", {}, 2},
        // Not UTF-8 wins over lacking characters: the text is refused as it is.
        ConversionCase{"LackingThenBroken", "☃\xFF", "", {}, 3}),
    [](const auto& row) { return row.param.name; });

TEST(Utf8Test, CodePointsHaveTheirUtf8Form) {
  struct {
    char32_t point;
    std::string utf8;
  } cases[] = {{U'A', "A"},          {U'\u0451', "ё"},        {U'\u2603', "☃"},
               {U'\U0001F600', "😀"}, {U'\u07FF', "\xDF\xBF"}, {U'\uFFFF', "\xEF\xBF\xBF"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8Of(c.point), c.utf8) << static_cast<unsigned>(c.point);
    const std::optional<Utf8Character> back = NextUtf8Character(c.utf8);
    ASSERT_TRUE(back.has_value()) << static_cast<unsigned>(c.point);
    EXPECT_EQ(back->point, c.point);
    EXPECT_EQ(back->length, c.utf8.size());
  }
}

}  // namespace
}  // namespace vexor

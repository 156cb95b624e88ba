// Windows-1251 for people: the program's own texts, every byte value, and what cannot convert.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "TextCodec.h"
#include "Texts.h"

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

}  // namespace
}  // namespace vexor

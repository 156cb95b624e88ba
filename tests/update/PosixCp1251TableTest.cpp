// The built-in Windows-1251 table against the C library's conversion modules (iconv), which the
// programs no longer need but the test machine has.
#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "Cp1251Table.h"
#include "Cp1251TableCheck.h"

namespace vexor {
namespace {

// One conversion descriptor, closed with the object.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Iconv() {
    if (IsOpen()) ::iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool IsOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole of text converted, or nothing when iconv refuses any of it.
  std::optional<std::string> Convert(const std::string& text) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::array<char, 16> buffer{};
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* out = buffer.data();
    std::size_t outLeft = buffer.size();
    if (::iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) {
      return std::nullopt;
    }
    return std::string(buffer.data(), out);
  }

 private:
  iconv_t cd_;
};

TEST(Cp1251TableTest, MatchesIconvForEveryByteAndCharacter) {
  Iconv decoder("UTF-8", "CP1251");
  Iconv encoder("CP1251", "UTF-8");
  ASSERT_TRUE(decoder.IsOpen() && encoder.IsOpen())
      << "iconv has no CP1251 here: " << std::strerror(errno);
  testing::SystemCp1251 iconv;
  iconv.decode = [&](unsigned char byte) -> std::optional<char32_t> {
    const std::optional<std::string> text =
        decoder.Convert(std::string(1, static_cast<char>(byte)));
    if (!text) return std::nullopt;
    const std::optional<Utf8Character> character = NextUtf8Character(*text);
    EXPECT_TRUE(character && character->length == text->size())
        << "iconv read byte " << testing::Hex(byte) << " as more or less than one character";
    return character ? std::optional(character->point) : std::nullopt;
  };
  iconv.encode = [&](char32_t point) { return encoder.Convert(Utf8Of(point)); };
  // iconv refuses 0x98 like the table: the two agree on every byte.
  testing::ExpectEveryByteAsTheSystemReadsIt(iconv, {});
  // iconv drops the language tag U+E0000 without a word; the table refuses it, so stored text
  // never loses a character silently.
  const testing::CharacterDisagreement tagDropped[] = {{U'\U000E0000', "", std::nullopt}};
  testing::ExpectEveryCharacterAsTheSystemWritesIt(iconv, tagDropped);
}

}  // namespace
}  // namespace vexor

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>

#include "TextCodec.h"
#include "Utf8.h"

namespace vexor {
namespace {

// One iconv conversion descriptor, closed with the object.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~Iconv() { ::iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts text. At each input byte iconv cannot convert, `unconvertible` is handed the rest of
  // the input from there and the output so far, and says how many input bytes to skip.
  std::string Convert(
      std::string_view text,
      const std::function<std::size_t(std::string_view, std::string&)>& unconvertible) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh start, whatever came before
    std::string out;
    out.reserve(text.size() * 2);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char buffer[1024];
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t rc = ::iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
      if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
        // EILSEQ or EINVAL: iconv stopped at the byte it cannot take.
        const std::size_t skip = std::min(inLeft, unconvertible({in, inLeft}, out));
        in += skip;
        inLeft -= skip;
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    return out;
  }

 private:
  iconv_t cd_;
};

// What one '?' stands for in UTF-8 input iconv cannot take: the lead byte there and every
// continuation byte after it (a whole character, or a whole broken sequence).
std::size_t Utf8Skip(std::string_view rest) {
  std::size_t skip = 1;
  while (skip < rest.size() && (static_cast<unsigned char>(rest[skip]) & 0xC0) == 0x80) ++skip;
  return skip;
}

}  // namespace

std::string DecodeCp1251(std::string_view text) {
  // Opened once per thread: a device line is decoded on its way to the screen, and opening a
  // descriptor costs more than converting a line.
  thread_local Iconv decoder("UTF-8", "CP1251");
  // glibc leaves 0x98 without a character, the one byte it cannot take.
  return decoder.Convert(text, [](std::string_view, std::string& out) {
    out += "\xEF\xBF\xBD";
    return std::size_t{1};
  });
}

std::string EncodeCp1251(std::string_view utf8) {
  thread_local Iconv encoder("CP1251", "UTF-8");
  return encoder.Convert(utf8, [](std::string_view rest, std::string& out) {
    out += '?';
    return Utf8Skip(rest);
  });
}

Cp1251Conversion ConvertToCp1251(std::string_view utf8) {
  Cp1251Conversion result;
  result.firstNonUtf8 = FirstNonUtf8Byte(utf8);
  if (result.firstNonUtf8) return result;
  // The text is well-formed, so wherever iconv stops there is a character Windows-1251 lacks.
  result.cp1251 = Iconv("CP1251", "UTF-8").Convert(utf8, [&](std::string_view rest, std::string&) {
    const Utf8Character character = *NextUtf8Character(rest);
    auto& lacking = result.lacking;
    if (std::find(lacking.begin(), lacking.end(), character.point) == lacking.end()) {
      lacking.push_back(character.point);
    }
    return character.length;
  });
  return result;
}

}  // namespace vexor

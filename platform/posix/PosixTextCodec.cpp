#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "TextCodec.h"

namespace vexor {
namespace {

// Converts with iconv, putting `replacement` in place of each input byte it cannot convert.
std::string Convert(const char* to, const char* from, std::string_view text,
                    std::string_view replacement) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  std::string out;
  out.reserve(text.size() * 2);
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // EILSEQ or EINVAL: skip one byte of input (for UTF-8, the rest of the sequence).
      out.append(replacement);
      ++in;
      --inLeft;
      while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80 &&
             std::string_view(from) == "UTF-8") {
        ++in;
        --inLeft;
      }
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string DecodeCp1251(std::string_view text) {
  return Convert("UTF-8", "CP1251", text, "\xEF\xBF\xBD");
}

std::string EncodeCp1251(std::string_view utf8) {
  return Convert("CP1251", "UTF-8", utf8, "?");
}

}  // namespace vexor

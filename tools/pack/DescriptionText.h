// The description as typed and as stored: people type UTF-8, the window and the identity record
// read Windows-1251 bytes.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vexor::pack {

// A description that cannot be stored as given; the message says why in one line.
class DescriptionRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Windows-1251 bytes of a UTF-8 description. Refuses, rather than putting stand-ins in, a
// description with characters Windows-1251 lacks (naming each) or one that is not UTF-8 (which
// may be bytes already in Windows-1251: those go in with --raw-description).
std::string StoredDescription(std::string_view utf8);

// "U+2603 '☃', U+4E2D '中'": each character's code point, and the character itself where
// showing it on a terminal is harmless.
std::string CharacterNames(const std::vector<char32_t>& points);

}  // namespace vexor::pack

/*
 * Tests a serial port against a station's USB id and serial number filters, and words the filter
 * and a refusal for the operator. Parsed ids and the port's ids are both lower-cased, so ids
 * compare by plain equality, while serial numbers stay case-sensitive. Accepts wants a match in
 * each kind of filter given; it does not consult usbOnly, which Considers tests separately.
 */
#include "PortFilter.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vexor::station {
namespace {

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values, which a plain char can hold, hence the unsigned
  // cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsHexId(const std::string& text) {
  return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) != 0;
         });
}

std::string Join(const std::vector<std::string>& items, const std::string& glue) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : glue) + item;
  return text;
}

// '*' any run of characters, '?' any one; anything else itself.
bool MatchesWildcards(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    // Tries the rest of the pattern after every possible run. The bound is inclusive so that '*'
    // can take the whole text, or nothing: "FT*" matches "FT" at skip 0.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (MatchesWildcards(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty() || (pattern.front() != '?' && pattern.front() != text.front())) return false;
  return MatchesWildcards(pattern.substr(1), text.substr(1));
}

}  // namespace

bool SerialMatches(const std::string& wanted, const std::string& serialNumber) {
  return MatchesWildcards(wanted, serialNumber);
}

std::optional<UsbId> ParseUsbId(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  // Splits at the first colon; a second one stays in the product half and fails the check, as in
  // "1a86:7523:1".
  UsbId id{Lower(text.substr(0, colon)), Lower(text.substr(colon + 1))};
  if (!IsHexId(id.vendorId) || !IsHexId(id.productId)) return std::nullopt;
  return id;
}

bool PortFilter::Considers(const serial::PortInfo& port) const {
  return !usbOnly || serial::IsUsbPort(port);
}

bool PortFilter::Accepts(const serial::PortInfo& port) const {
  // sysfs gives the ids in lower case, the registry's device ids in upper case.
  const std::string vendor = Lower(port.vendorId);
  const std::string product = Lower(port.productId);
  // Both halves must match the same entry: 1a86:7523 and 10c4:ea60 together do not admit
  // 1a86:ea60.
  const bool idMatches = ids.empty() || std::any_of(ids.begin(), ids.end(), [&](const UsbId& id) {
                           return id.vendorId == vendor && id.productId == product;
                         });
  // Once a serial is asked for, a port without one is refused, even by "*", which would match
  // empty text.
  const bool serialMatches =
      serials.empty() ||
      (!port.serialNumber.empty() &&
       std::any_of(serials.begin(), serials.end(), [&](const std::string& wanted) {
         return SerialMatches(wanted, port.serialNumber);
       }));
  return idMatches && serialMatches;
}

std::string PortFilter::Wanted() const {
  std::vector<std::string> wanted;
  if (!ids.empty()) {
    std::vector<std::string> texts;
    for (const UsbId& id : ids) texts.push_back(id.vendorId + ":" + id.productId);
    wanted.push_back("--match " + Join(texts, ", "));
  }
  if (!serials.empty()) wanted.push_back("--serial " + Join(serials, ", "));
  return Join(wanted, "; ");
}

std::string PortFilter::Refusal(const serial::PortInfo& port) const {
  std::string facts;
  // One known id is enough; the other half is then left blank, as in "1a86:".
  if (!port.vendorId.empty() || !port.productId.empty()) {
    facts = Lower(port.vendorId) + ":" + Lower(port.productId);
  }
  if (!port.serialNumber.empty()) {
    facts += (facts.empty() ? "serial " : ", serial ") + port.serialNumber;
  }
  if (facts.empty()) facts = "no USB facts";
  return facts + " (wanted: " + Wanted() + ")";
}

}  // namespace vexor::station

/*
 * Turns the TOML text of a station file into a checked StationFile, and writes new USB places back
 * into that text while leaving the rest alone. Reading goes from ReadText through ParseToml to
 * Reader::Read, which stops at the first fault with a StationFileError. Writing runs the same
 * checks first, then uses the line and column positions toml++ keeps for each node to edit the
 * original lines; printing the parsed table anew would lose the comments. SaveBindings touches the
 * file only after the whole new text has been built.
 */
#include "StationFile.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "FileWrite.h"
#include "ImageTrust.h"
#include "PortFilter.h"
#include "Utf8Path.h"

namespace vexor::station {
namespace {

// The keys a station file may hold, each place's own: a key written wrong is a fault, not a
// setting silently ignored.
const std::set<std::string, std::less<>> kTopKeys = {"title",         "image",   "work_order",
                                                     "quantity",      "records", "trust",
                                                     "expect_sha256", "match",   "slot"};
const std::set<std::string, std::less<>> kMatchKeys = {"usb", "serial", "ports"};
const std::set<std::string, std::less<>> kSlotKeys = {"label", "usb_path"};

// Being [[noreturn]], it lets callers use a pointer or an optional right after the check that
// calls it, with no else branch.
[[noreturn]] void Fault(const std::string& path, const toml::source_region& where,
                        const std::string& what) {
  throw StationFileError(path + ":" + std::to_string(where.begin.line) + ": " + what);
}

// Holds the path by reference, so the string must outlive the Reader. An absent optional key gives
// an empty value, while a key of the wrong type is a fault.
class Reader {
 public:
  explicit Reader(const std::string& path) : path_(path) {}

  void CheckKeys(const toml::table& table, const std::set<std::string, std::less<>>& known,
                 const std::string& where) const {
    for (const auto& [key, node] : table) {
      // The sets compare with std::less<>, so the key's string_view is looked up without building
      // a std::string first.
      if (known.count(key.str()) == 0) {
        Fault(path_, key.source(), "unknown key '" + std::string(key.str()) + "'" + where);
      }
    }
  }

  std::optional<std::string> Text(const toml::table& table, std::string_view key) const {
    const toml::node* node = table.get(key);
    if (!node) return std::nullopt;
    if (!node->is_string()) Fault(path_, node->source(), std::string(key) + ": text in quotes is wanted");
    return node->value<std::string>();
  }

  std::vector<std::string> Texts(const toml::table& table, std::string_view key) const {
    const toml::node* node = table.get(key);
    if (!node) return {};
    const toml::array* array = node->as_array();
    const std::string wanted = std::string(key) + ": a list of texts in quotes is wanted";
    if (!array) Fault(path_, node->source(), wanted);
    std::vector<std::string> texts;
    for (const toml::node& item : *array) {
      // One bad item rejects the whole list, so the result has one text per array item at the same
      // index. ReadMatch relies on that to find the source of a bad one.
      if (!item.is_string()) Fault(path_, item.source(), wanted);
      texts.push_back(*item.value<std::string>());
    }
    return texts;
  }

  // One text, or a list of them.
  std::vector<std::string> TextOrTexts(const toml::table& table, std::string_view key) const {
    const toml::node* node = table.get(key);
    if (node && node->is_string()) return {*node->value<std::string>()};
    if (node && !node->is_array()) {
      Fault(path_, node->source(),
            std::string(key) + ": a text in quotes, or a list of them, is wanted");
    }
    // The key is absent or holds an array by now, so Texts returns an empty list or checks each
    // item.
    return Texts(table, key);
  }

  std::optional<std::string> Sha256(const toml::table& table) const {
    const std::optional<std::string> text = Text(table, "expect_sha256");
    if (!text) return std::nullopt;
    try {
      return ExpectedSha256(*text);
    } catch (const std::exception&) {
      // The caught exception knows nothing of the line, so its text is replaced by a fault placed
      // at the value. The node is there, since Text has just read it.
      Fault(path_, table.get("expect_sha256")->source(),
            "expect_sha256: '" + *text +
                "' is no SHA-256 (64 hexadecimal digits, as vexor-flash --info shows it)");
    }
  }

  std::optional<int> Quantity(const toml::table& table) const {
    const toml::node* node = table.get("quantity");
    if (!node) return std::nullopt;
    const std::optional<std::int64_t> value = node->is_integer() ? node->value<std::int64_t>()
                                                                  : std::nullopt;
    // The upper bound fits a 32-bit int (at most 2147483647), so the cast below loses nothing. A
    // value such as 500.0 is a float in TOML, leaves `value` empty and is refused here too.
    if (!value || *value < 1 || *value > 100000000) {
      Fault(path_, node->source(), "quantity: a whole number above 0 is wanted");
    }
    return static_cast<int>(*value);
  }

  // A file named in the station file, from the station file's folder when relative.
  std::string Beside(const std::string& name) const {
    // Joined by name alone, with no look at whether the file exists: "line3.jsonl" named in
    // "/srv/line3.station" becomes "/srv/line3.jsonl". A station path without a folder has an
    // empty parent, and the name then stays relative to the working directory.
    const std::filesystem::path file = PathFromUtf8(name);
    if (file.is_absolute()) return name;
    const std::filesystem::path folder = PathFromUtf8(path_).parent_path();
    return Utf8FromPath(folder / file);
  }

  void ReadMatch(const toml::table& top, StationFile& file) const {
    const toml::node* node = top.get("match");
    if (!node) return;
    const toml::table* match = node->as_table();
    if (!match) Fault(path_, node->source(), "match: a [match] table is wanted");
    CheckKeys(*match, kMatchKeys, " in [match]");
    file.usb = Texts(*match, "usb");
    const toml::array* usb = match->get_as<toml::array>("usb");
    // Without a usb key the list is empty and the loop does not run, so the null pointer get_as
    // gives then is not followed.
    for (std::size_t i = 0; i < file.usb.size(); ++i) {
      if (!ParseUsbId(file.usb[i])) {
        Fault(path_, (*usb)[i].source(),
              "usb: '" + file.usb[i] + "' is no VID:PID (four hex digits each, as 0403:6001)");
      }
    }
    file.serials = Texts(*match, "serial");
    file.ports = Texts(*match, "ports");
  }

  void ReadSlots(const toml::table& top, StationFile& file) const {
    const toml::node* node = top.get("slot");
    const std::string wanted = "slot: one [[slot]] table per fixture position is wanted";
    // substr(6) cuts the leading "slot: " off the sentence, as this message already opens with the
    // table's name. There is no node to point at, so the fault takes the position of the whole
    // table.
    if (!node) Fault(path_, top.source(), "no [[slot]]: " + wanted.substr(6));
    const toml::array* slots = node->as_array();
    if (!slots || slots->empty()) Fault(path_, node->source(), wanted);
    std::set<std::string> labels, places;
    for (const toml::node& item : *slots) {
      const toml::table* slot = item.as_table();
      if (!slot) Fault(path_, item.source(), wanted);
      CheckKeys(*slot, kSlotKeys, " in [[slot]]");
      SlotEntry entry;
      entry.label = Text(*slot, "label").value_or("");
      // A missing label and an empty one are the same fault: labels must be present and unique.
      if (entry.label.empty()) Fault(path_, slot->source(), "[[slot]] without a label");
      if (!labels.insert(entry.label).second) {
        Fault(path_, slot->get("label")->source(), "label '" + entry.label + "' is taken already");
      }
      entry.usbPath = Text(*slot, "usb_path").value_or("");
      // Empty places are kept out of the set, so several slots may be unbound at once. A place
      // given twice must fail, because StationSlots::SlotFor would give each device there to the
      // first of the two slots.
      if (!entry.usbPath.empty() && !places.insert(entry.usbPath).second) {
        Fault(path_, slot->get("usb_path")->source(),
              "usb_path '" + entry.usbPath + "' is bound to another slot already");
      }
      file.slots.push_back(std::move(entry));
    }
  }

  StationFile Read(const toml::table& top) const {
    CheckKeys(top, kTopKeys, "");
    StationFile file;
    file.path = path_;
    // Without a title, the file's name less its extension serves: "line3.station" gives "line3".
    file.title = Text(top, "title").value_or(Utf8FromPath(PathFromUtf8(path_).stem()));
    if (auto image = Text(top, "image")) file.image = Beside(*image);
    file.workOrder = Text(top, "work_order").value_or("");
    file.quantity = Quantity(top);
    if (auto records = Text(top, "records")) file.records = Beside(*records);
    for (const std::string& keys : TextOrTexts(top, "trust")) file.trust.push_back(Beside(keys));
    file.expectSha256 = Sha256(top);
    ReadMatch(top, file);
    ReadSlots(top, file);
    return file;
  }

 private:
  const std::string& path_;
};

toml::table ParseToml(std::string_view text, const std::string& path) {
  try {
    // The path goes along only to name the source; the text is what is parsed. A syntax error
    // becomes the same kind of fault as a wrong value, so callers catch one type.
    return toml::parse(text, path);
  } catch (const toml::parse_error& error) {
    Fault(path, error.source(), std::string(error.description()));
  }
}

std::string ReadText(const std::string& path) {
  try {
    const std::vector<char> bytes = ReadWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::exception& error) {
    throw StationFileError(error.what());
  }
}

// The text split into lines, each with its own line end.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  // The pieces joined give the text back exactly, and piece n-1 is line n of the parser's count. A
  // last line without a line end is kept without one.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // In a TOML basic string a bare quote would end the text and a bare backslash would start an
    // escape, so each gets a backslash before it.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string LineEndOf(const std::string& line) {
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return "\r\n";
  return "\n";
}

// The line's `usb_path = "..."` with its value replaced; the comment after it kept.
std::string RewrittenPlace(const std::string& line, const toml::node& value,
                           const std::string& usbPath, const std::string& path) {
  // Positions count from 1 and the end is exclusive. In `usb_path = "1-1.2" # left` the value
  // spans columns 12 to 19, so from = 11 and to = 18: both quotes are replaced and ` # left`
  // stays.
  const std::size_t from = value.source().begin.column - 1;
  const std::size_t to = value.source().end.column - 1;
  if (value.source().begin.line != value.source().end.line || to > line.size() || from >= to) {
    Fault(path, value.source(), "usb_path: cannot rewrite it here; write it on a line of its own");
  }
  return line.substr(0, from) + Quoted(usbPath) + line.substr(to);
}

}  // namespace

StationFile ParseStationFile(std::string_view text, const std::string& path) {
  const toml::table top = ParseToml(text, path);
  return Reader(path).Read(top);
}

StationFile ReadStationFile(const std::string& path) {
  return ParseStationFile(ReadText(path), path);
}

std::string WithBindings(std::string_view text, const std::string& path,
                         const std::vector<std::string>& usbPaths) {
  ParseStationFile(text, path);  // the file must be a good one before it is written to
  const toml::table top = ParseToml(text, path);
  // Used without a null check, as are the tables below: ParseStationFile has thrown already unless
  // slot is a non-empty array of tables.
  const toml::array& slots = *top.get_as<toml::array>("slot");
  if (slots.size() != usbPaths.size()) {
    throw StationFileError(path + ": " + std::to_string(slots.size()) + " slots, " +
                           std::to_string(usbPaths.size()) + " places to save");
  }
  std::vector<std::string> lines = Lines(text);
  // A line added after an unfinished last line would run into it, so that line is ended first, in
  // the style of the file's first line.
  if (!lines.empty() && lines.back().back() != '\n') lines.back() += LineEndOf(lines.front());
  // Lines given to a slot without a usb_path, by the line they follow (0-based).
  std::vector<std::pair<std::size_t, std::string>> added;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const toml::table& slot = *slots[i].as_table();
    if (const toml::node* value = slot.get("usb_path")) {
      std::string& line = lines[value->source().begin.line - 1];
      // An empty place is written as `usb_path = ""`, which reads back as not bound.
      line = RewrittenPlace(line, *value, usbPaths[i], path);
      continue;
    }
    if (usbPaths[i].empty()) continue;
    // After the slot's last line, indented as its label is.
    std::size_t last = slot.source().begin.line;
    std::string indent;
    for (const auto& [key, node] : slot) {
      last = std::max<std::size_t>(last, node.source().end.line);
      if (key.str() == "label") {
        const std::string& labelLine = lines[key.source().begin.line - 1];
        indent = labelLine.substr(0, labelLine.find_first_not_of(" \t"));
      }
    }
    // Noted for later rather than inserted now: growing `lines` here would shift the positions the
    // parser gave for the slots still to come.
    added.emplace_back(last - 1, indent + "usb_path = " + Quoted(usbPaths[i]) +
                                     LineEndOf(lines[last - 1]));
  }
  std::string out;
  std::size_t next = 0;
  for (std::size_t line = 0; line < lines.size(); ++line) {
    out += lines[line];
    // One pass is enough because [[slot]] tables are visited in file order, which leaves `added`
    // sorted by line.
    for (; next < added.size() && added[next].first == line; ++next) out += added[next].second;
  }
  return out;
}

void SaveBindings(const std::string& path, const std::vector<std::string>& usbPaths) {
  // The file is read again here, so the bindings go into its present text. A fault or a wrong
  // count throws before anything is written.
  const std::string text = WithBindings(ReadText(path), path, usbPaths);
  try {
    WriteFileAtomically(path, text, path);
  } catch (const std::exception& error) {
    throw StationFileError(error.what());
  }
}

}  // namespace vexor::station

// The station file: what a line engineer writes once for a fixture, in TOML, and the operator
// never changes in the window: the title, the image (or the station's own), the work order, the
// planned quantity, where the records go, which ports are taken (as vexor-flash --watch's
// --match and --serial have it, and a port list as VEXOR_PORTS has it), and the fixture's slots,
// each with its label and its place in the USB tree.
//
//   title = "Line 3, VX RFID"
//   image = "firmware.vxi"      # absent: the station's own appended image
//   work_order = "WO-1187"
//   quantity = 500              # planned units; absent: no limit
//   records = "line3.jsonl"     # JSON Lines, one record per attempt
//   trust = ["release.pub"]     # serve only images these keys signed (one file, or a list)
//   expect_sha256 = "3f5a..."   # serve only the image whose region has this SHA-256
//   [match]
//   usb = ["0403:6001"]
//   serial = ["FT*"]
//   ports = ["/dev/ttyUSB*"]
//   [[slot]]
//   label = "A1"
//   usb_path = "1-1.2"          # absent: not bound yet
//
// Relative paths are taken from the station file's folder. A fault names the file, the line and
// what is wrong ("line3.station:7: quantity: a whole number above 0 is wanted").
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vexor::station {

// One [[slot]] of the station file: a fixture position and where it is bound.
struct SlotEntry {
  std::string label;
  std::string usbPath;  // empty: not bound yet
};

struct StationFile {
  std::string path;  // the file as named
  std::string title;
  std::optional<std::string> image;  // the image file; none: the station's own
  std::string workOrder;             // empty: none given
  std::optional<int> quantity;       // planned units; none: no limit
  std::optional<std::string> records;  // the records' JSON Lines file; none: no records kept
  // Whom the station trusts to make its image, as vexor-flash's --trust and --expect-sha256:
  // trusted-keys files (public keys a line) and the pinned release's SHA-256 (lower case).
  std::vector<std::string> trust;
  std::optional<std::string> expectSha256;
  std::vector<std::string> usb;        // "VID:PID", any of them (none: any)
  std::vector<std::string> serials;    // serial number patterns (* and ?), any of them (none: any)
  std::vector<std::string> ports;      // port paths or patterns, as VEXOR_PORTS has them
  std::vector<SlotEntry> slots;
};

// A station file that cannot be read or is wrong: "FILE:LINE: fault" (no line when the file
// itself cannot be read).
class StationFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads and checks the station file at `path`. Throws StationFileError.
StationFile ReadStationFile(const std::string& path);
// The same from text already read; `path` names the file in faults and anchors relative paths.
StationFile ParseStationFile(std::string_view text, const std::string& path);

// The station file's text with each slot's usb_path set to usbPaths[i] (in the order of the
// slots): an existing usb_path line rewritten in place, a slot without one given one after its
// last line. Every other line (comments, blank lines, order) stays as it was. Throws
// StationFileError when the text is no valid station file or the count differs.
std::string WithBindings(std::string_view text, const std::string& path,
                         const std::vector<std::string>& usbPaths);

// Writes the bindings into the station file itself: a temporary file beside it, then renamed
// over it, so the file is never half-written. Throws StationFileError.
void SaveBindings(const std::string& path, const std::vector<std::string>& usbPaths);

}  // namespace vexor::station

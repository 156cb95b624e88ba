// Obrab: one device line in, display operations and frames out.
//
// Runs on one thread (the window's UI thread, or one flasher worker per port). Not thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ByteSink.h"
#include "Display.h"
#include "ImageContainer.h"
#include "LocalClock.h"

namespace vexor {

// Checks the image file an update is about to serve, open as the update's first block request
// found it: returns why it must not be served (Windows-1251 text for the box), or "" to serve
// it. Its owner also learns there which file the device gets (the record's hash).
using ImageCheck = std::function<std::string(ImageRequestReader& image)>;

// What one line did: everything a caller needs to know afterwards comes back here, never by
// reading a display back.
enum class LineOutcome {
  Ignored,          // neither a block request nor an error report: only logged by the caller
  ErrorIgnored,     // error report with code 10
  DeviceError,      // error report with another code: dialog shown, program ended
  ConversionError,  // error code field not a valid integer: error box shown, program goes on
  ImageMissing,     // block request with no image file: message box shown, program ended
  ImageChanged,     // block request finding another file than the update began with: box, end
  ImageRefused,     // the update's first block request, the image check said no: box, end
  BlockSent,        // ordinary block framed and sent
  ShortRead,        // fewer bytes than asked: log line, nothing sent
  IdentitySent,     // block 999: test mode entered, identity record sent
  Held,             // arrived while a modal box waited; handled after it (or dropped at the end)
  AfterEnd,         // arrived after the program was ended: nothing done
};

struct LineResult {
  LineOutcome outcome = LineOutcome::Ignored;
  bool stopPolling = false;    // a block request came: the polls stop for good
  std::int32_t errorCode = 0;  // DeviceError, ErrorIgnored
  std::string boxText;         // DeviceError, ImageMissing, ImageChanged, ImageRefused,
                               // ConversionError: the box's text
                               // (Windows-1251, as shown)
  std::int32_t size = 0;       // block requests
  std::int32_t number = 0;
  std::int32_t bytesRead = 0;  // BlockSent, ShortRead
  LocalDateTime identityTime;  // IdentitySent: the time written into the record
};

// Whether the line is a block request (the identity record's included): the device has started.
bool IsBlockRequest(std::string_view line);

// Whether the line is a request for the identity record (block 999), read as the handler reads
// a block request.
bool AsksForIdentity(std::string_view line);

class LineHandler {
 public:
  // The first block request fixes which file the update serves (its identity: which file, its
  // size and its last write time, after imageCheck, when given, accepted it); a later request
  // that finds another ends the update with the image-changed box, rather than serve a device
  // a mix of two images.
  LineHandler(Display& display, ByteSink& sink, std::string imageFileName,
              LocalClock clock = SystemLocalNow, ImageCheck imageCheck = {});

  // Handles one device line (1-255 single-byte characters without CR or LF).
  //
  // Lines that arrive while a modal box of this handler waits (the window's modal loop keeps
  // delivering them) are held, not handled inside the box: after a box that ends the program
  // they are dropped, after the conversion-error box they are handled in arrival order (and the
  // result's stopPolling covers them too).
  LineResult Obrab(std::string_view line);

  std::int32_t ImageTotal() const { return imageTotal_; }

 private:
  LineResult HandleLine(std::string_view line);
  LineResult HandleErrorReport(std::string_view line);
  LineResult HandleBlockRequest(std::string_view line);
  // The box and end when the open image is not the one this update serves; nullopt to serve it.
  std::optional<LineResult> RefuseOtherImage(ImageRequestReader& image);
  LineResult EndWithBox(LineOutcome outcome, std::string boxText);
  void ShowProgrammingDisplay();
  void EnterTestMode();
  void EndProgram(EndReason reason);
  template <typename ShowBox>
  void Modal(ShowBox&& show);
  bool DrainHeldLines();  // true when a drained line stops the polls

  Display& display_;
  ByteSink& sink_;
  std::string imageFileName_;
  LocalClock clock_;
  ImageCheck imageCheck_;
  std::optional<FileIdentity> servedImage_;  // fixed by the first block request
  std::int32_t imageTotal_ = 0;
  bool inModal_ = false;
  bool ended_ = false;
  std::deque<std::string> held_;
};

}  // namespace vexor

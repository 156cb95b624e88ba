#include "LineHandler.h"

#include <array>
#include <span>

#include "DeviceErrors.h"
#include "ImageContainer.h"
#include "Messages.h"
#include "NumberReaders.h"
#include "TextCodec.h"
#include "Texts.h"

namespace vexor {
namespace {

LineResult Only(LineOutcome outcome) {
  LineResult result;
  result.outcome = outcome;
  return result;
}

constexpr std::int32_t kTestModeBlock = 999;

// The block a request line asks for: its decimal field at 8 to 10.
std::int32_t BlockNumberOf(std::string_view line) {
  return LenientRead(LineField(line, 8, 10));
}

}  // namespace

LineHandler::LineHandler(Display& display, ByteSink& sink, std::string imageFileName,
                         LocalClock clock, ImageCheck imageCheck)
    : display_(display),
      sink_(sink),
      imageFileName_(std::move(imageFileName)),
      clock_(std::move(clock)),
      imageCheck_(std::move(imageCheck)) {}

bool IsBlockRequest(std::string_view line) {
  return line.starts_with("ASK");
}

bool AsksForIdentity(std::string_view line) {
  return IsBlockRequest(line) && BlockNumberOf(line) == kTestModeBlock;
}

LineResult LineHandler::Obrab(std::string_view line) {
  if (ended_) return Only(LineOutcome::AfterEnd);
  if (inModal_) {
    held_.emplace_back(line);
    return Only(LineOutcome::Held);
  }
  LineResult result = HandleLine(line);
  // Lines held during a box may have been block requests: the caller must still hear that the
  // polls stop.
  if (DrainHeldLines()) result.stopPolling = true;
  return result;
}

bool LineHandler::DrainHeldLines() {
  bool stopPolling = false;
  while (!held_.empty() && !ended_ && !inModal_) {
    std::string next = std::move(held_.front());
    held_.pop_front();
    if (HandleLine(next).stopPolling) stopPolling = true;
  }
  if (ended_) held_.clear();
  return stopPolling;
}

LineResult LineHandler::HandleLine(std::string_view line) {
  if (line.starts_with("Err")) return HandleErrorReport(line);
  if (!IsBlockRequest(line)) return Only(LineOutcome::Ignored);
  return HandleBlockRequest(line);
}

template <typename ShowBox>
void LineHandler::Modal(ShowBox&& show) {
  inModal_ = true;
  show();
  inModal_ = false;
}

void LineHandler::EndProgram(EndReason reason) {
  ended_ = true;
  held_.clear();
  display_.EndProgram(reason);
}

LineResult LineHandler::HandleErrorReport(std::string_view line) {
  display_.SetGaugeVisible(false);
  std::string_view field = LineField(line, 7, 9);
  std::optional<std::int32_t> code = StrictRead(field);
  if (!code) {
    LineResult result;
    result.outcome = LineOutcome::ConversionError;
    result.boxText = ConversionErrorText(field);
    Modal([&] { display_.ShowConversionError(result.boxText); });
    return result;
  }
  LineResult result;
  result.errorCode = *code;
  if (*code == kIgnoredErrorCode) {
    result.outcome = LineOutcome::ErrorIgnored;
    return result;
  }
  result.boxText = std::string(texts::kErrorPrefix) + '"' +
                   std::string(MeaningOfDeviceError(*code).reason) + '"';
  Modal([&] { display_.ShowErrorDialog(result.boxText); });
  EndProgram(EndReason::DeviceError);
  result.outcome = LineOutcome::DeviceError;
  return result;
}

void LineHandler::ShowProgrammingDisplay() {
  display_.SetLabelText(texts::kProgramming);
  display_.SetPanelText(texts::kStep3);
  display_.SetGaugeKind(GaugeKind::gkHorizontalBar);
  display_.SetGaugeBackColor(kWhite);
  display_.SetGaugeForeColor(kLime);
  display_.SetGaugeShowText(true);
  display_.SetGaugeBorder(true);
  display_.SetGaugeMaxValue(imageTotal_);
  display_.SetGaugeProgress(0);
  display_.SetGaugeVisible(true);
}

void LineHandler::EnterTestMode() {
  display_.SetGaugeVisible(false);
  display_.SetMemoVisible(true);
  display_.SetLabelText(texts::kTestMode);
  display_.SetPanelText(texts::kStep4);
  display_.SetAskVisible(true);
}

LineResult LineHandler::EndWithBox(LineOutcome outcome, std::string boxText) {
  LineResult result;
  result.stopPolling = true;
  result.outcome = outcome;
  result.boxText = std::move(boxText);
  Modal([&] { display_.ShowMessageBox(result.boxText); });
  EndProgram(EndReason::ImageMissing);
  return result;
}

std::optional<LineResult> LineHandler::RefuseOtherImage(ImageRequestReader& image) {
  // A file that exists but cannot be opened has no identity; it reads as 0 bytes, as before.
  if (!image.IsOpen()) return std::nullopt;
  if (servedImage_) {
    if (*servedImage_ == image.Identity()) return std::nullopt;
    return EndWithBox(LineOutcome::ImageChanged,
                      std::string(texts::kImageChanged) + ": " + EncodeCp1251(imageFileName_));
  }
  if (imageCheck_) {
    if (std::string refusal = imageCheck_(image); !refusal.empty()) {
      return EndWithBox(LineOutcome::ImageRefused, std::move(refusal));
    }
  }
  servedImage_ = image.Identity();
  return std::nullopt;
}

LineResult LineHandler::HandleBlockRequest(std::string_view line) {
  LineResult result;
  result.stopPolling = true;  // the device has started: the polls stop for good
  // The open comes first: when it succeeds the file exists, and the existence test, a lookup of
  // its own, is only needed to tell a missing image from one that exists but cannot be opened.
  ImageRequestReader image(imageFileName_);
  if (!image.IsOpen() && !ImageExists(imageFileName_)) {
    // Display texts are Windows-1251; the path comes in the file system's encoding.
    return EndWithBox(LineOutcome::ImageMissing,
                      std::string(texts::kNoAccessTo) + EncodeCp1251(imageFileName_));
  }
  if (std::optional<LineResult> refused = RefuseOtherImage(image)) return *refused;

  // An image that exists but cannot be read keeps the last total and reads as 0 bytes below.
  if (std::optional<std::int32_t> total = image.ReadTotal()) imageTotal_ = *total;

  std::string sizeField(1, '$');  // the size is hexadecimal
  sizeField += LineField(line, 4, 6);
  result.size = LenientRead(sizeField);
  result.number = BlockNumberOf(line);

  if (result.number == 0 || display_.GetGaugeKind() == GaugeKind::gkPie) ShowProgrammingDisplay();

  // Fresh for each request: the identity record relies on the bytes past it being zero.
  std::array<std::uint8_t, kBlockBufferSize> block{};
  std::span<std::uint8_t> wanted(block.data(), static_cast<std::size_t>(result.size));

  if (result.number == kTestModeBlock) {
    std::string description = image.ReadDescription();
    image.Close();
    result.identityTime = clock_();
    BuildIdentityRecord(block, DeviceName(description), result.identityTime);
    EnterTestMode();
    SendFrame(sink_, wanted);
    result.outcome = LineOutcome::IdentitySent;
    return result;
  }

  std::int32_t offset = result.number * result.size;
  display_.SetGaugeProgress(offset + result.size);
  result.bytesRead = image.ReadBlock(offset, imageTotal_, wanted);
  image.Close();
  if (result.bytesRead < result.size) {
    display_.AppendLog(std::string(texts::kFileEndedEarly) + std::to_string(result.size) + " " +
                       std::to_string(result.bytesRead));
    result.outcome = LineOutcome::ShortRead;
    return result;
  }
  SendFrame(sink_, wanted);
  result.outcome = LineOutcome::BlockSent;
  return result;
}

}  // namespace vexor

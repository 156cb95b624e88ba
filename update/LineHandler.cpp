#include "LineHandler.h"

#include <array>
#include <span>

#include "ImageContainer.h"
#include "Messages.h"
#include "NumberReaders.h"
#include "TextCodec.h"
#include "Texts.h"

namespace vexor {
namespace {

constexpr std::int32_t kIgnoredErrorCode = 10;
constexpr std::int32_t kTestModeBlock = 999;

std::string_view ErrorReason(std::int32_t code) {
  switch (code) {
    case 1: return texts::kReasonModel;
    case 2: return texts::kReasonNumber;
    case 11: return texts::kReasonIntegrity;
    default: return texts::kReasonUnknown;
  }
}

// The device name is the description text before its first blank; none without a blank.
std::string_view DeviceName(std::string_view description) {
  std::size_t blank = description.find(' ');
  return blank == std::string_view::npos ? std::string_view{} : description.substr(0, blank);
}

}  // namespace

LineHandler::LineHandler(Display& display, ByteSink& sink, std::string imageFileName, Clock clock)
    : display_(display), sink_(sink), imageFileName_(std::move(imageFileName)),
      clock_(std::move(clock)) {}

LineResult LineHandler::Obrab(std::string_view line) {
  if (ended_) return {LineOutcome::AfterEnd};
  if (inModal_) {
    held_.emplace_back(line);
    return {LineOutcome::Held};
  }
  LineResult result = HandleLine(line);
  DrainHeldLines();
  return result;
}

void LineHandler::DrainHeldLines() {
  while (!held_.empty() && !ended_ && !inModal_) {
    std::string next = std::move(held_.front());
    held_.pop_front();
    HandleLine(next);
  }
  if (ended_) held_.clear();
}

LineResult LineHandler::HandleLine(std::string_view line) {
  if (line.starts_with("Err")) return HandleErrorReport(line);
  if (!line.starts_with("ASK")) return {LineOutcome::Ignored};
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
    Modal([&] { display_.ShowConversionError(ConversionErrorText(field)); });
    return {LineOutcome::ConversionError};
  }
  if (*code == kIgnoredErrorCode) return {LineOutcome::ErrorIgnored, *code};

  std::string text(texts::kErrorPrefix);
  text += '"';
  text += ErrorReason(*code);
  text += '"';
  Modal([&] { display_.ShowErrorDialog(text); });
  EndProgram(EndReason::DeviceError);
  return {LineOutcome::DeviceError, *code};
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

LineResult LineHandler::HandleBlockRequest(std::string_view line) {
  display_.DisableTimer();
  if (!ImageExists(imageFileName_)) {
    std::string text(texts::kNoAccessTo);
    text += EncodeCp1251(imageFileName_);  // display texts are Windows-1251
    Modal([&] { display_.ShowMessageBox(text); });
    EndProgram(EndReason::ImageMissing);
    return {LineOutcome::ImageMissing};
  }

  ImageRequestReader image(imageFileName_);
  // An image that exists but cannot be read keeps the last total and reads as 0 bytes below.
  if (std::optional<std::int32_t> total = image.ReadTotal()) imageTotal_ = *total;

  std::string sizeField = "$" + std::string(LineField(line, 4, 6));
  LineResult result;
  result.size = LenientRead(sizeField);
  result.number = LenientRead(LineField(line, 8, 10));

  if (result.number == 0 || display_.GetGaugeKind() == GaugeKind::gkPie) ShowProgrammingDisplay();

  // Fresh for each request: the identity record relies on the bytes past it being zero.
  std::array<std::uint8_t, kBlockBufferSize> block{};
  std::span<std::uint8_t> wanted(block.data(), static_cast<std::size_t>(result.size));

  if (result.number == kTestModeBlock) {
    std::string description = image.ReadDescription();
    image.Close();
    BuildIdentityRecord(block, DeviceName(description), clock_());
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

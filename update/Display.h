// The display operations the device line handler needs, and nothing more.
// The window implements them on its controls, the flasher on the terminal, tests with a recorder.
// Every text passed here is single-byte Windows-1251 text, exactly as the device or the
// program's own texts hold it; the implementation decodes it for people.
#pragma once

#include <cstdint>
#include <string_view>

namespace vexor {

enum class GaugeKind { gkPie, gkHorizontalBar };

// 0xRRGGBB.
using Rgb = std::uint32_t;
inline constexpr Rgb kRed = 0xFF0000;
inline constexpr Rgb kLime = 0x00FF00;
inline constexpr Rgb kWhite = 0xFFFFFF;

// Why the handler ends the program; the window ends either way, the flasher maps it to a status.
// ImageMissing stands for every fault of the image file: missing, changed while in use, or
// refused by the image check the handler was given.
enum class EndReason { DeviceError, ImageMissing };

class Display {
 public:
  virtual ~Display() = default;

  virtual void SetGaugeVisible(bool visible) = 0;
  virtual void SetMemoVisible(bool visible) = 0;
  virtual void SetAskVisible(bool visible) = 0;

  virtual void SetLabelText(std::string_view text) = 0;
  virtual void SetPanelText(std::string_view text) = 0;

  virtual void SetGaugeKind(GaugeKind kind) = 0;
  virtual GaugeKind GetGaugeKind() const = 0;
  virtual void SetGaugeForeColor(Rgb color) = 0;
  virtual void SetGaugeBackColor(Rgb color) = 0;
  virtual void SetGaugeShowText(bool show) = 0;
  virtual void SetGaugeBorder(bool singleLine) = 0;
  virtual void SetGaugeMaxValue(std::int32_t maximum) = 0;
  // The gauge clamps the value to [minimum, maximum] itself.
  virtual void SetGaugeProgress(std::int32_t progress) = 0;

  virtual void AppendLog(std::string_view line) = 0;

  // Modal: return only once the operator has closed the box.
  virtual void ShowErrorDialog(std::string_view text) = 0;  // title "Error", error icon, OK
  virtual void ShowMessageBox(std::string_view text) = 0;   // plain box, title "Error", OK
  virtual void ShowConversionError(
      std::string_view text) = 0;  // the framework's standard error box

  // Ends the program at once; an implementation that cannot stop the process here (a test
  // fake, the flasher's worker) must make sure nothing else reaches the handler afterwards.
  virtual void EndProgram(EndReason reason) = 0;
};

}  // namespace vexor

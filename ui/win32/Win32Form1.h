// TForm1 on Win32, the updater's one window on Windows: the four-step banner, the status label,
// the gauge, the port list, the log and the buttons, built from the shared design table
// (FormDesign.h) with USER32, GDI32 and COMCTL32, every text decoded from Windows-1251 for the
// W functions. Like the Qt window it is a passive view over the update session: it is the
// session's display (each display operation acts on the control of the same name) and its loop
// (the window's message queue and Timer1), and its handlers forward the operator's actions.
//
// Messages: WM_DEVICE_LINE (WM_USER + 42) brings each device line from the receiver thread, the
// line's ownership passing with it (WMDeviceLine frees it); WM_SESSION_TASK brings other work
// posted to the UI thread; WM_FLUSH_LOG writes the log's batch; WM_SELECT_PORT chooses the port
// named by VEXOR_SELECT_PORT once the window is up.
//
// UI thread only. The receiver thread never touches the window: it only posts messages, and it
// is stopped and joined (the port closed) when the window is destroyed.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Display.h"
#include "FormDesign.h"
#include "ImageContainer.h"
#include "LineHandler.h"
#include "PortDiscovery.h"
#include "PortLink.h"
#include "SessionLoop.h"
#include "UpdateSession.h"
#include "Win32Controls.h"
#include "Win32Gauge.h"
#include "Win32Log.h"

namespace vexor::win32 {

inline constexpr wchar_t kFormClass[] = L"TForm1";
inline constexpr UINT WM_SESSION_TASK = WM_USER + 43;
inline constexpr UINT WM_FLUSH_LOG = WM_USER + 44;
inline constexpr UINT WM_SELECT_PORT = WM_USER + 45;
// Timer1's id.
inline constexpr UINT_PTR kTimer1 = 1;

// Each control's id (GetDlgCtrlID): kControlIdBase + its place in the design table.
inline constexpr int kControlIdBase = 100;
constexpr int ControlId(design::Control control) {
  return kControlIdBase + static_cast<int>(control);
}

class TForm1 : public Display, public SessionLoop {
 public:
  // Makes the window (hidden) and runs FormCreate with the program's arguments: argv[1], when
  // given, names the image file, otherwise the program's own executable carries it.
  TForm1(int argc, const char* const* argv);
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return hwnd_; }
  // Shows the window centred and, when VEXOR_SELECT_PORT names a listed port, chooses it.
  void Show(int showCommand);

  void FillPortList(bool clear);
  LineResult Obrab(std::string_view line);

  // Display: each operation acts on the named control. Texts are Windows-1251.
  void SetGaugeVisible(bool visible) override;
  void SetMemoVisible(bool visible) override;
  void SetAskVisible(bool visible) override;
  void SetLabelText(std::string_view text) override;
  void SetPanelText(std::string_view text) override;
  void SetGaugeKind(GaugeKind kind) override;
  GaugeKind GetGaugeKind() const override;
  void SetGaugeForeColor(Rgb color) override;
  void SetGaugeBackColor(Rgb color) override;
  void SetGaugeShowText(bool show) override;
  void SetGaugeBorder(bool singleLine) override;
  void SetGaugeMaxValue(std::int32_t maximum) override;
  void SetGaugeProgress(std::int32_t progress) override;
  void AppendLog(std::string_view line) override;
  void ShowErrorDialog(std::string_view text) override;
  void ShowMessageBox(std::string_view text) override;
  void ShowConversionError(std::string_view text) override;
  void EndProgram(EndReason reason) override;

  // SessionLoop: the window's message queue, and Timer1 as the poll timer.
  void Post(Task task) override;
  void StartTimer(std::chrono::milliseconds interval, Task tick) override;
  void StopTimer() override;

  // The operator's actions.
  void Button1Click();
  void RadioGroup1Click(const std::wstring& portName);
  void Timer1Timer();
  void btTstClick();
  void btAskClick();
  // A device line posted by the receiver: logged, then handled; frees the line.
  LRESULT WMDeviceLine(LPARAM lParam);

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  HWND CreateControl(const design::ControlDesign& control);
  HWND Control(design::Control control) const { return controls_[static_cast<std::size_t>(control)]; }
  void CentreOnScreen();
  void FormCreate(int argc, const char* const* argv);
  void OnCommand(int id, int code);
  void ShowBox(std::string_view text, const wchar_t* title, UINT icon);
  void BackToPortChoice();
  void SelectPortFromEnvironment();
  void DropQueuedLines();
  LRESULT ColourLog(HDC dc);

  HWND hwnd_ = nullptr;
  std::array<HWND, design::kControls.size()> controls_{};
  std::vector<std::unique_ptr<DesignFont>> fonts_;
  HBRUSH logBrush_ = nullptr;
  TGauge gauge_;
  TRadioGroup radio_;
  LogBox log_;
  Task timerTick_;
  ImageSelection image_;
  // Declared last: the session (and with it the receiver) goes before everything it uses.
  std::optional<UpdateSession> session_;
};

}  // namespace vexor::win32

// TForm1 on Win32, the updater's one window on Windows: the four-step banner, the status label,
// the gauge, the port list, the log and the buttons, built from the shared design table
// (FormDesign.h) with USER32, GDI32 and COMCTL32, every text decoded from Windows-1251 for the
// W functions. Like the Qt window it is a slim view: the window's behaviour is the
// FormController's; the window is its FormView (each display operation acts on the control of
// the same name; its queue is the window's message queue, its Timer1 a window timer), and its
// handlers forward the operator's actions to the controller.
//
// Messages: WM_DEVICE_LINE (WM_USER + 42) is the session's road for device lines: each brings
// one line's delivery from the receiver thread, its ownership passing with it, and a full queue
// makes the receiver wait (back-pressure); WM_SESSION_TASK brings other work posted to the UI
// thread; WM_FLUSH_LOG writes the log's batch; WM_SELECT_PORT chooses the port named by
// VEXOR_SELECT_PORT once the window is up.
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

#include "FormController.h"
#include "FormDesign.h"
#include "Win32Controls.h"
#include "Win32Gauge.h"
#include "Win32Log.h"

namespace vexor::win32 {

inline constexpr wchar_t kFormClass[] = L"TForm1";
inline constexpr UINT WM_DEVICE_LINE = WM_USER + 42;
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

class TForm1 : public FormView {
 public:
  // Makes the window (hidden) and runs FormCreate with the program's arguments: argv[1], when
  // given, names the image file, otherwise the program's own executable carries it. The ports
  // come from the system unless `ports` says otherwise (tests). trust: whom the window trusts
  // to make the images it serves (FormController).
  TForm1(int argc, const char* const* argv, PortSource ports = {}, ImageTrust trust = {});
  ~TForm1() override;
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return hwnd_; }
  // Shows the window centred and, when VEXOR_SELECT_PORT names a listed port, chooses it.
  void Show(int showCommand);

  void FillPortList(bool clear) { controller_.FillPortList(clear); }
  LineResult Obrab(std::string_view line) { return controller_.Obrab(line); }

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

  // FormView: the caption, the log, RadioGroup1, the window's message queue and Timer1.
  void SetCaption(std::string_view text) override;
  void AppendLogText(std::string_view text) override;
  void AppendFileName(const std::string& path) override;
  void QueueLogLine(std::string text) override;
  void ClearPorts() override;
  void AddPort(const std::string& name) override;
  std::vector<std::string> Ports() const override;
  void SelectPort(int index) override;
  bool PortListShown() const override;
  void ShowPortList(bool shown) override;
  void ProcessEvents() override;
  void PostTask(Task task) override;
  void PostDeviceLine(Task deliver, const std::atomic<bool>& receiving) override;
  void StartTimer1(std::chrono::milliseconds interval) override;
  void StopTimer1() override;

 private:
  template <typename Owner>
  friend LRESULT CALLBACK OwnerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  HWND CreateControl(const design::ControlDesign& control);
  HWND Control(design::Control control) const {
    return controls_[static_cast<std::size_t>(control)];
  }
  void OnCommand(int id, int code);
  void ShowBox(std::string_view text, const wchar_t* title, UINT icon);
  void DropQueuedTasks();
  LRESULT ColourLog(HDC dc);

  HWND hwnd_ = nullptr;
  std::array<HWND, design::kControls.size()> controls_{};
  std::vector<std::unique_ptr<DesignFont>> fonts_;
  HBRUSH logBrush_ = nullptr;
  TGauge gauge_;
  TRadioGroup radio_;
  LogBox log_;
  // Declared last: the controller (and with it the session and its receiver) goes before
  // everything it uses.
  FormController controller_;
};

}  // namespace vexor::win32

#include "Win32Form1.h"

#include <utility>

#include "Texts.h"
#include "Win32WideText.h"
#include "Win32WindowClass.h"

namespace vexor::win32 {
namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

RECT Bounds(const design::ControlDesign& control) {
  return {control.x, control.y, control.x + control.width, control.y + control.height};
}

}  // namespace

TForm1::TForm1(int argc, const char* const* argv, PortSource ports, ImageTrust trust)
    : controller_(*this, std::move(ports), std::move(trust)) {
  RegisterWindowClass(kFormClass, OwnerWindowProc<TForm1>,
                      reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                      ::LoadIconW(nullptr, IDI_APPLICATION));
  // The client area is the designed one; the frame comes around it.
  RECT frame = {0, 0, design::kClientWidth, design::kClientHeight};
  ::AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
  const std::wstring caption = WideFromCp1251(design::kDesignCaption);
  hwnd_ = ::CreateWindowExW(kFormExStyle, kFormClass, caption.c_str(), kFormStyle, CW_USEDEFAULT,
                            CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                            nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  logBrush_ = ::CreateSolidBrush(ToColorRef(design::kLogBackground));
  CreateControls();
  CentreOnWorkArea(hwnd_);
  controller_.FormCreate(argc, argv);
}

TForm1::~TForm1() {
  controller_.ClosePort();
  if (hwnd_ != nullptr) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
  ::DeleteObject(logBrush_);
}

void TForm1::CreateControls() {
  controls_[static_cast<std::size_t>(design::Control::Form1)] = hwnd_;
  HWND previous = HWND_TOP;
  for (const design::ControlDesign& control : design::kControls) {
    if (control.id == design::Control::Form1) continue;
    HWND made = CreateControl(control);
    controls_[static_cast<std::size_t>(control.id)] = made;
    // The table's order is the stacking order among siblings, which is also the tab order:
    // RadioGroup1, Memo1, Button1, btTst, and the buttons above Label1's band.
    if (control.parent == design::Control::Panel2) {
      ::SetWindowPos(made, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      previous = made;
    }
  }
}

HWND TForm1::CreateControl(const design::ControlDesign& control) {
  fonts_.push_back(std::make_unique<DesignFont>(control.font));
  HFONT font = fonts_.back()->Handle();
  HWND parent = controls_[static_cast<std::size_t>(control.parent)];
  const RECT bounds = Bounds(control);
  const int id = ControlId(control.id);
  const std::wstring text = WideFromCp1251(control.text);
  auto make = [&](const wchar_t* windowClass, DWORD style, DWORD exStyle = 0) {
    return ::CreateWindowExW(
        exStyle, windowClass, text.c_str(),
        WS_CHILD | WS_CLIPSIBLINGS | (control.visible ? WS_VISIBLE : 0) | style, bounds.left,
        bounds.top, control.width, control.height, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  };
  HWND made = nullptr;
  switch (control.id) {
    case design::Control::Panel1:
    case design::Control::Panel2:
      made = CreatePanel(parent, id, bounds, text);
      break;
    case design::Control::btAsk:
    case design::Control::Button1:
    case design::Control::btTst:
      made = make(L"BUTTON", WS_TABSTOP | BS_PUSHBUTTON);
      break;
    case design::Control::Label1:
      made = make(L"STATIC", SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX);
      break;
    case design::Control::Memo1:
      made = make(L"EDIT", WS_TABSTOP | LogBox::kStyle, WS_EX_CLIENTEDGE);
      log_.Attach(made, hwnd_, WM_FLUSH_LOG);
      break;
    case design::Control::Gauge1:
      gauge_.Create(parent, id, bounds, font);
      gauge_.SetBorder(false);
      gauge_.SetForeColor(design::kGaugeFore);
      gauge_.SetBackColor(design::kGaugeBack);
      made = gauge_.Handle();
      break;
    case design::Control::RadioGroup1:
      radio_.Create(parent, id, bounds, font, [this](const std::wstring& item) {
        controller_.RadioGroup1Click(Utf8FromWide(item));
      });
      made = radio_.Handle();
      break;
    case design::Control::Form1:
      break;
  }
  ::SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return made;
}

void TForm1::Show(int showCommand) {
  ::ShowWindow(hwnd_, showCommand);
  ::UpdateWindow(hwnd_);
  ::PostMessageW(hwnd_, WM_SELECT_PORT, 0, 0);
}

void TForm1::SetCaption(std::string_view text) {
  ::SetWindowTextW(hwnd_, WideFromCp1251(text).c_str());
}

void TForm1::SetGaugeVisible(bool visible) {
  ::ShowWindow(gauge_.Handle(), visible ? SW_SHOWNA : SW_HIDE);
}
void TForm1::SetMemoVisible(bool visible) {
  ::ShowWindow(Control(design::Control::Memo1), visible ? SW_SHOWNA : SW_HIDE);
}
void TForm1::SetAskVisible(bool visible) {
  ::ShowWindow(Control(design::Control::btAsk), visible ? SW_SHOWNA : SW_HIDE);
}
void TForm1::SetLabelText(std::string_view text) {
  ::SetWindowTextW(Control(design::Control::Label1), WideFromCp1251(text).c_str());
}
void TForm1::SetPanelText(std::string_view text) {
  ::SetWindowTextW(Control(design::Control::Panel1), WideFromCp1251(text).c_str());
}
void TForm1::SetGaugeKind(GaugeKind kind) {
  gauge_.SetKind(kind);
}
GaugeKind TForm1::GetGaugeKind() const {
  return gauge_.Kind();
}
void TForm1::SetGaugeForeColor(Rgb color) {
  gauge_.SetForeColor(color);
}
void TForm1::SetGaugeBackColor(Rgb color) {
  gauge_.SetBackColor(color);
}
void TForm1::SetGaugeShowText(bool show) {
  gauge_.SetShowText(show);
}
void TForm1::SetGaugeBorder(bool singleLine) {
  gauge_.SetBorder(singleLine);
}
void TForm1::SetGaugeMaxValue(std::int32_t maximum) {
  gauge_.SetMaxValue(maximum);
}
void TForm1::SetGaugeProgress(std::int32_t progress) {
  gauge_.SetProgress(progress);
}
void TForm1::AppendLog(std::string_view line) {
  log_.Append(WideFromCp1251(line));
}

void TForm1::AppendLogText(std::string_view text) {
  log_.Append(WideFromUtf8(text));
}

void TForm1::AppendFileName(const std::string& path) {
  // A path is UTF-8 inside the program, not Windows-1251 text.
  log_.Append(WideFromUtf8(path));
}

void TForm1::QueueLogLine(std::string text) {
  log_.Queue(WideFromUtf8(text));
}

void TForm1::ShowBox(std::string_view text, const wchar_t* title, UINT icon) {
  log_.Flush();  // the operator sees the log up to the line that brought the box
  ::MessageBoxW(hwnd_, WideFromCp1251(text).c_str(), title, MB_OK | icon);
}

void TForm1::ShowErrorDialog(std::string_view text) {
  ShowBox(text, L"Error", MB_ICONERROR);
}

void TForm1::ShowMessageBox(std::string_view text) {
  ShowBox(text, L"Error", 0);
}

void TForm1::ShowConversionError(std::string_view text) {
  // The standard error box carries the program's name as its title.
  ShowBox(text, L"Prg_Vexor", MB_ICONERROR);
}

void TForm1::EndProgram(EndReason) {
  // At once: no further message is handled and nothing more reaches the device.
  ::TerminateProcess(::GetCurrentProcess(), design::kEndProgramStatus);
}

LRESULT TForm1::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == Control(design::Control::Memo1)) {
        return ColourLog(reinterpret_cast<HDC>(wParam));
      }
      break;
    case WM_TIMER:
      if (wParam == kTimer1) controller_.Timer1Timer();
      return 0;
    case WM_DEVICE_LINE:
    case WM_SESSION_TASK: {
      std::unique_ptr<Task> task(reinterpret_cast<Task*>(lParam));
      if (*task) (*task)();
      return 0;
    }
    case WM_FLUSH_LOG:
      log_.Flush();
      return 0;
    case WM_SELECT_PORT:
      controller_.SelectPortFromEnvironment();
      return 0;
    case WM_CLOSE:
      ::DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // The port closes with the window; lines and tasks still queued find no one.
      controller_.ClosePort();
      ::KillTimer(hwnd_, kTimer1);
      DropQueuedTasks();
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT TForm1::ColourLog(HDC dc) {
  ::SetBkColor(dc, ToColorRef(design::kLogBackground));
  ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
  return reinterpret_cast<LRESULT>(logBrush_);
}

void TForm1::DropQueuedTasks() {
  MSG message;
  for (UINT carrier : {WM_DEVICE_LINE, WM_SESSION_TASK}) {
    while (::PeekMessageW(&message, hwnd_, carrier, carrier, PM_REMOVE)) {
      delete reinterpret_cast<Task*>(message.lParam);
    }
  }
}

void TForm1::PostTask(Task task) {
  // With no window, PostMessageW would post to the thread instead, where no one takes it.
  if (hwnd_ == nullptr) return;
  auto heap = std::make_unique<Task>(std::move(task));
  // A window that is gone drops the task, as the session expects.
  if (::PostMessageW(hwnd_, WM_SESSION_TASK, 0, reinterpret_cast<LPARAM>(heap.get()))) {
    heap.release();
  }
}

void TForm1::PostDeviceLine(Task deliver, const std::atomic<bool>& receiving) {
  const HWND window = hwnd_;
  if (window == nullptr) return;
  auto heap = std::make_unique<Task>(std::move(deliver));
  for (;;) {
    if (::PostMessageW(window, WM_DEVICE_LINE, 0, reinterpret_cast<LPARAM>(heap.get()))) {
      heap.release();  // the window's handler owns it now
      return;
    }
    // A full queue (10,000 messages) means the window is behind: the receiver waits for it
    // rather than lose a line, and the port's own buffer holds what arrives meanwhile. A
    // window that is gone, or a session stopping its receiver, takes no more lines.
    if (::GetLastError() != ERROR_NOT_ENOUGH_QUOTA || !receiving) return;
    ::Sleep(10);
  }
}

void TForm1::StartTimer1(std::chrono::milliseconds interval) {
  ::SetTimer(hwnd_, kTimer1, static_cast<UINT>(interval.count()), nullptr);
}

void TForm1::StopTimer1() {
  // Also takes a tick that is already waiting in the queue.
  ::KillTimer(hwnd_, kTimer1);
}

}  // namespace vexor::win32

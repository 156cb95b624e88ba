/*
 * Ties a top-level window to the controller in both directions. Window messages enter through
 * Handle, which lays out the children, ticks the controller, runs queued tasks or starts a close;
 * the controller answers through the view methods, which draw tiles, post tasks and run the timer.
 * A posted Task lives on the heap and belongs to its message until Handle runs it or
 * DropQueuedTasks frees it. A close goes in steps: OnClose tells the controller, Closed posts a
 * message, Handle destroys the window, and WM_DESTROY ends the message loop.
 */
#include "Win32StationForm.h"

#include <utility>

#include "Win32Controls.h"
#include "Win32Gauge.h"
#include "Win32StationLook.h"
#include "StationTexts.h"
#include "Win32WideText.h"
#include "Win32WindowClass.h"

namespace vexor::win32 {
namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// The window's background, made once for the class, which keeps it for the program's life.
HBRUSH StationBrush() {
  static const HBRUSH brush = ::CreateSolidBrush(ToColorRef(kStationBack));
  return brush;
}

}  // namespace

StationWindow::StationWindow() : controller_(*this) {
  RegisterWindowClass(kStationClass, OwnerWindowProc<StationWindow>, StationBrush(),
                      ::LoadIconW(nullptr, IDI_APPLICATION));
  // The constants give the client area, so the frame is added before the window is made.
  RECT frame{0, 0, kStationWidth, kStationHeight};
  ::AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  const std::wstring title = WideFromUtf8(station_text::kProgram);
  hwnd_ = ::CreateWindowExW(0, kStationClass, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                            ::GetModuleHandleW(nullptr), this);
  header_.Create(hwnd_, kStationHeaderId);
  Layout();
  CentreOnWorkArea(hwnd_);
}

StationWindow::~StationWindow() {
  if (hwnd_ != nullptr) {
    ::KillTimer(hwnd_, kTickerTimer);
    // Messages still queued own their tasks, and nothing would free those once the window is gone.
    DropQueuedTasks();
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
  if (buttonFont_ != nullptr) ::DeleteObject(buttonFont_);
}

std::string StationWindow::Open(const std::string& stationFile, const std::string& ownExecutable) {
  const std::string fault = controller_.Open(stationFile, ownExecutable);
  // A station without a title keeps the caption set in the constructor, the program's name alone.
  if (fault.empty() && !controller_.Header().title.empty()) {
    const std::string caption = controller_.Header().title + " - " + station_text::kProgram;
    ::SetWindowTextW(hwnd_, WideFromUtf8(caption).c_str());
  }
  return fault;
}

void StationWindow::Show(int showCommand) {
  ::ShowWindow(hwnd_, showCommand);
  ::UpdateWindow(hwnd_);
}

void StationWindow::StartBinding() {
  controller_.StartBinding();
  // Kept in a member because a control does not own the font it is sent; the destructor deletes it
  // after the window.
  buttonFont_ = ::CreateFontW(-22, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                              DEFAULT_PITCH | FF_SWISS, L"Arial");
  const std::wstring text = WideFromUtf8(station_text::kSaveBindings);
  // Made one pixel in size, as the Layout call below gives it its real place.
  saveBindings_ = ::CreateWindowExW(
      0, L"BUTTON", text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 1, 1,
      hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSaveBindingsId)),
      ::GetModuleHandleW(nullptr), nullptr);
  ::SendMessageW(saveBindings_, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont_), FALSE);
  // Above the header it stands on.
  ::SetWindowPos(saveBindings_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Layout();
}

void StationWindow::SaveBindings() {
  const std::string fault = controller_.EndBinding();
  // On a fault the window stays open. After a successful save it closes by the same path as the
  // operator's own close.
  if (!fault.empty()) {
    ShowError(fault);
    return;
  }
  ::MessageBoxW(hwnd_, WideFromUtf8(station_text::kBindingsSaved).c_str(),
                WideFromUtf8(station_text::kProgram).c_str(), MB_OK | MB_ICONINFORMATION);
  OnClose();
}

std::string StationWindow::Start(const std::string& operatorName) {
  // The name is set before watching starts, so that it is in place for the first device.
  controller_.SetOperator(operatorName);
  return controller_.StartWatching();
}

void StationWindow::ShowError(const std::string& text) {
  ::MessageBoxW(hwnd_, WideFromUtf8(text).c_str(), WideFromUtf8(station_text::kProgram).c_str(),
                MB_OK | MB_ICONERROR);
}

void StationWindow::ShowHeader(const StationHeader& header) {
  header_.Show(header);
}

void StationWindow::ShowTile(std::size_t index, const StationTile& tile) {
  // Fills up to the index, so slots may be shown in any order. With 2 tiles, index 4 makes tiles
  // 2, 3 and 4 with ids 202 to 204, and the grid is laid out once for all of them.
  if (index >= tiles_.size()) {
    while (tiles_.size() <= index) {
      tiles_.push_back(std::make_unique<TileWindow>());
      tiles_.back()->Create(hwnd_, kFirstTileId + static_cast<int>(tiles_.size() - 1));
    }
    Layout();
  }
  tiles_[index]->Show(tile);
}

void StationWindow::Layout() {
  RECT area{};
  ::GetClientRect(hwnd_, &area);
  header_.Place(0, 0, area.right, kHeaderHeight);
  if (saveBindings_ != nullptr) {
    // In a client area 1024 wide the button's left edge is 1024 - 10 - 220 = 794 and its top 124 -
    // 44 - 6 = 74.
    constexpr int width = 220, height = 44;
    ::MoveWindow(saveBindings_, area.right - kTileGap - width, kHeaderHeight - height - 6, width,
                 height, TRUE);
  }
  // One rectangle comes back for each tile, in the same order, so the index below stays in range.
  const std::vector<TileRect> grid = TileGrid(tiles_.size(), area.right, area.bottom);
  for (std::size_t index = 0; index < tiles_.size(); ++index) {
    const TileRect& place = grid[index];
    tiles_[index]->Place(place.x, place.y, place.width, place.height);
  }
}

void StationWindow::PostTask(Task task) {
  // With no window, PostMessageW would post to the thread instead, where no one takes it.
  const HWND window = hwnd_;
  if (window == nullptr) return;
  auto heap = std::make_unique<Task>(std::move(task));
  // A window that is gone drops the task, as the controller expects.
  if (::PostMessageW(window, WM_STATION_TASK, 0, reinterpret_cast<LPARAM>(heap.get()))) {
    // The message owns the task from here on. If the post fails, the unique_ptr still holds the
    // task and frees it.
    heap.release();
  }
}

void StationWindow::StartTicker(std::chrono::milliseconds interval) {
  ::SetTimer(hwnd_, kTickerTimer, static_cast<UINT>(interval.count()), nullptr);
}

void StationWindow::StopTicker() {
  ::KillTimer(hwnd_, kTickerTimer);
}

void StationWindow::Closed() {
  // Not from inside the controller's own call: the window goes on its own message.
  ::PostMessageW(hwnd_, WM_STATION_CLOSED, 0, 0);
}

// Closing while devices are being updated asks once; closing again while they stop changes
// nothing. A station at rest closes at once.
void StationWindow::OnClose() {
  if (closing_) return;
  if (controller_.Working()) {
    const int answer = ::MessageBoxW(hwnd_, WideFromUtf8(station_text::kCloseWhileWorking).c_str(),
                                     WideFromUtf8(station_text::kProgram).c_str(),
                                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (answer != IDYES) return;
  }
  // Set before the controller is told, so a further WM_CLOSE is ignored while the updates stop.
  // The window itself goes on WM_STATION_CLOSED.
  closing_ = true;
  controller_.Close();
}

LRESULT StationWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      // The limit is for the whole window, frame included: 512 by 360.
      limits->ptMinTrackSize = {kStationWidth / 2, kStationHeight / 2};
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kSaveBindingsId && HIWORD(wParam) == BN_CLICKED) SaveBindings();
      return 0;
    case WM_TIMER:
      if (wParam == kTickerTimer) controller_.Tick();
      return 0;
    case WM_STATION_TASK: {
      // Takes the task back from the message, so it is freed on every way out; an empty one is not
      // called.
      std::unique_ptr<Task> task(reinterpret_cast<Task*>(lParam));
      if (*task) (*task)();
      return 0;
    }
    // Not passed to DefWindowProcW, which would destroy the window while updates may still run.
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_STATION_CLOSED:
      ::DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      ::KillTimer(hwnd_, kTickerTimer);
      // Must come before PostQuitMessage, since PeekMessageW can take WM_QUIT whatever its filter.
      DropQueuedTasks();
      ::PostQuitMessage(0);
      return 0;
  }
  return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

// Deletes the tasks without running them.
void StationWindow::DropQueuedTasks() {
  MSG message;
  while (::PeekMessageW(&message, hwnd_, WM_STATION_TASK, WM_STATION_TASK, PM_REMOVE)) {
    delete reinterpret_cast<Task*>(message.lParam);
  }
}

}  // namespace vexor::win32

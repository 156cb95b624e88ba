// The station window on Win32 (class "VexorStation"): the header above a grid of large tiles,
// one per slot of the fixture. Like the updater's window it is a slim view: the behaviour is the
// StationController's; this window draws what it is given (StationView), carries the
// controller's tasks and ticker on its message queue and timer, and brings the operator's close.
//
// The binding step (StartBinding) adds a "Save bindings" button over the header's right end.
//
// Messages: WM_STATION_TASK brings work posted from any thread (its Task on the heap, owned by
// the message); WM_STATION_CLOSED comes once every update has ended after a close, and the
// window goes.
//
// UI thread only, but PostTask.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "StationController.h"
#include "Win32StationTiles.h"

namespace vexor::win32 {

inline constexpr wchar_t kStationClass[] = L"VexorStation";
inline constexpr UINT WM_STATION_TASK = WM_USER + 60;
inline constexpr UINT WM_STATION_CLOSED = WM_USER + 61;
inline constexpr UINT_PTR kTickerTimer = 1;
// The header's control id, and each tile's: kFirstTileId + its slot's index.
inline constexpr int kStationHeaderId = 100;
inline constexpr int kFirstTileId = 200;
inline constexpr int kSaveBindingsId = 150;

class StationWindow : public StationView {
 public:
  // Makes the window, hidden.
  StationWindow();
  ~StationWindow() override;
  StationWindow(const StationWindow&) = delete;
  StationWindow& operator=(const StationWindow&) = delete;

  HWND Handle() const { return hwnd_; }
  StationController& Controller() { return controller_; }
  // Opens the station (StationController::Open): "" or the fault, which the caller shows.
  std::string Open(const std::string& stationFile, const std::string& ownExecutable);
  void Show(int showCommand);
  // The line engineer's step instead of the operator's work: each device plugged in binds the
  // next unbound slot, and "Save bindings" writes them into the station file and closes. Before
  // Start.
  void StartBinding();
  // After the operator has given a name (none while binding): the devices are taken from now
  // on. "" or the fault.
  std::string Start(const std::string& operatorName);
  // A box over the window (UTF-8).
  void ShowError(const std::string& text);

  // StationView.
  void ShowHeader(const StationHeader& header) override;
  void ShowTile(std::size_t index, const StationTile& tile) override;
  void PostTask(Task task) override;
  void StartTicker(std::chrono::milliseconds interval) override;
  void StopTicker() override;
  void Closed() override;

 private:
  template <typename Owner>
  friend LRESULT CALLBACK OwnerWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void Layout();
  void OnClose();
  void SaveBindings();
  void DropQueuedTasks();

  HWND hwnd_ = nullptr;
  HeaderWindow header_;
  std::vector<std::unique_ptr<TileWindow>> tiles_;
  HWND saveBindings_ = nullptr;
  HFONT buttonFont_ = nullptr;
  bool closing_ = false;  // the operator closed; the updates are being stopped
  // Declared last: the controller (and with it every update and the watcher) goes before the
  // windows it draws on.
  StationController controller_;
};

}  // namespace vexor::win32

// vexor-station's window on Linux: the header and a grid of large tiles, one per slot of the
// fixture, drawn from what the StationController gives. Readable at arm's length: big type,
// one colour per role, and the state always in words too. Slim: every decision is the
// controller's.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "StationController.h"

class QGridLayout;
class QPushButton;

namespace vexor {

class StationTileWidget : public QFrame {
 public:
  explicit StationTileWidget(QWidget* parent);
  void Show(const StationTile& tile);
  const StationTile& Shown() const { return shown_; }

  QLabel* label;
  QLabel* state;
  QLabel* port;
  QProgressBar* bar;
  QLabel* elapsed;
  QLabel* result;
  QLabel* units;

 private:
  StationTile shown_;
};

class StationWindow : public QWidget, public StationView {
 public:
  // now: the clock of the tiles' times (a screenshot's own, the steady clock otherwise).
  explicit StationWindow(StationController::Now now = station::Clock::now);
  ~StationWindow() override;

  // The station file, and the program whose appended image serves when the file names none.
  // Returns the fault ("" when the station is ready); the tiles are there once it returns.
  std::string Open(const std::string& stationFile, const std::string& ownExecutable);
  // A fault that ends the station (Open's, StartWatching's): in a box over the window.
  void ShowFault(const std::string& error);
  void SetOperator(const std::string& name) { controller_.SetOperator(name); }
  // Watching the ports, or the binding step with its "Save bindings" button.
  std::string StartWatching() { return controller_.StartWatching(); }
  void StartBinding();

  // What a close while slots work asks the operator (true: stop them and close). The default
  // asks in a box; tests answer themselves.
  void SetCloseQuestion(std::function<bool()> ask) { askClose_ = std::move(ask); }

  StationController& Controller() { return controller_; }
  StationTileWidget& Tile(std::size_t index) { return *tiles_.at(index); }
  QLabel& HeaderLine(int line) { return *headerLines_.at(static_cast<std::size_t>(line)); }

  // StationView.
  void ShowHeader(const StationHeader& header) override;
  void ShowTile(std::size_t index, const StationTile& tile) override;
  void PostTask(Task task) override;
  void StartTicker(std::chrono::milliseconds interval) override;
  void StopTicker() override { ticker_.stop(); }
  void Closed() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* title_;
  std::vector<QLabel*> headerLines_;
  QGridLayout* grid_;
  QPushButton* saveBindings_ = nullptr;
  std::vector<StationTileWidget*> tiles_;
  // Tiles whose progress alone moved, drawn together when progressTimer_ fires.
  std::map<std::size_t, StationTile> pendingProgress_;
  QTimer progressTimer_;
  QTimer ticker_;
  std::function<bool()> askClose_;
  bool asked_ = false;   // the operator said yes once: the close waits for the updates
  bool closed_ = false;  // every update has ended: the window may go
  bool inCloseEvent_ = false;
  StationController controller_;  // last: goes first, with its updates
};

// The colour the view gives a role (idle grey, working blue, passed green, failed red).
QColor ColourOf(TileRole role);

}  // namespace vexor

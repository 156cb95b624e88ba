// Turns SIGINT, SIGTERM and SIGHUP into a close of the window, so that Ctrl+C in a terminal, a
// kill or a lost session end the program the way the close button does: the receiver is stopped
// and joined, the port closed, and the exit status is 0.
//
// Create one on the UI thread after the application object; the previous handlers come back when
// it goes. Only the async-signal-safe write to a socket happens in the handler itself.
#pragma once

#include <signal.h>

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <vector>

#include "UniqueFd.h"

namespace vexor {

class CloseOnSignals : public QObject {
  Q_OBJECT

 public:
  // Throws std::system_error when the socket pair cannot be made.
  explicit CloseOnSignals(QWidget& window);
  ~CloseOnSignals() override;
  CloseOnSignals(const CloseOnSignals&) = delete;
  CloseOnSignals& operator=(const CloseOnSignals&) = delete;

 private:
  void OnSignal();

  QWidget& window_;
  vexor::UniqueFd read_;
  vexor::UniqueFd write_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::vector<std::pair<int, struct sigaction>> previous_;
};

}  // namespace vexor

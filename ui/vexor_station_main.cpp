// vexor-station: the line station's window. `vexor-station LINE.station` updates every device
// plugged into the fixture's slots; `--operator NAME` names the operator (otherwise the window
// asks); `--bind` is the line engineer's step that binds each slot to its place on the hub.
// Without an image named in the station file, the image appended to this program serves.
// Built with -DVEXOR_TRUSTED_KEYS=FILE it serves only images signed by those keys (or by the
// keys its station file trusts).
#include <QApplication>
#include <QInputDialog>
#include <cstdio>
#include <string>
#include <vector>

#include "BuiltInTrust.h"
#include "CloseOnSignals.h"
#include "OwnPath.h"
#include "StationTexts.h"
#include "StationWindow.h"

namespace {}  // namespace

int main(int argc, char* argv[]) {
  const std::vector<std::string> given(argv + 1, argv + argc);
  QApplication application(argc, argv);
  std::string stationFile;
  std::string operatorName;
  bool bind = false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] == "--operator" && i + 1 < given.size()) {
      operatorName = given[++i];
    } else if (given[i] == "--bind") {
      bind = true;
    } else if (given[i] == "--help") {
      std::printf("%s\n", vexor::station_text::kUsage);
      return 0;
    } else if (stationFile.empty() && given[i].rfind("-", 0) != 0) {
      stationFile = given[i];
    } else {
      std::fprintf(stderr, "%s\n", vexor::station_text::kUsage);
      return 2;
    }
  }
  if (stationFile.empty()) {
    std::fprintf(stderr, "%s\n", vexor::station_text::kUsage);
    return 2;
  }
  vexor::StationWindow window;
  window.Controller().TrustBuiltIn(vexor::BuiltInImageTrust());
  const auto fail = [&](const std::string& error) {
    std::fprintf(stderr, "vexor-station: %s\n", error.c_str());
    window.ShowFault(error);
    return 1;
  };
  if (std::string error = window.Open(stationFile, vexor::OwnExecutablePath()); !error.empty()) {
    return fail(error);
  }
  if (!bind && operatorName.empty()) {
    bool answered = false;
    operatorName = QInputDialog::getText(nullptr, QString::fromUtf8(vexor::station_text::kProgram),
                                         QString::fromUtf8(vexor::station_text::kOperatorPrompt),
                                         QLineEdit::Normal, QString(), &answered)
                       .trimmed()
                       .toStdString();
    if (!answered || operatorName.empty()) return 1;
  }
  window.SetOperator(operatorName);
  vexor::CloseOnSignals closeOnSignals(window);
  window.resize(1280, 860);
  window.show();
  if (bind) window.StartBinding();
  if (std::string error = window.StartWatching(); !error.empty()) return fail(error);
  return application.exec();
}

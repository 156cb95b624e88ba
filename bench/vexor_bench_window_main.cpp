// vexor-bench-window: the real window, TForm1, as the benchmark's host: started on one port (the
// simulator's terminal, offered as the only port), the port chosen as the operator would, and
// every line going through Qt's event loop, the log and the gauge as in the program. It ends
// once the device has hung up after the update; the simulator measures the turnaround.
//
//   vexor-bench-window [--log-lines N] --quiet -p PORT -i IMAGE
//
// --log-lines fills the log with N lines first, so that the update runs with the log at its
// cap (every new line drops the oldest). Runs on Qt's offscreen platform unless
// QT_QPA_PLATFORM says otherwise. Exit status 0 once the identity record has been sent and
// the device has hung up; 1 on a usage error; 2 when the update did not get that far.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TRadioGroup.h"
#include "Unit_Vexor_prog.h"

namespace {

constexpr int kGuardMs = 120000;  // against hangs only

struct Arguments {
  std::string port;
  std::string image;
  int logLines = 0;
};

bool Parse(int argc, char** argv, Arguments& a) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quiet") continue;
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (arg == "-p") {
      a.port = value;
    } else if (arg == "-i") {
      a.image = value;
    } else if (arg == "--log-lines") {
      a.logLines = std::atoi(value.c_str());
    } else {
      return false;
    }
  }
  return !a.port.empty() && !a.image.empty() && a.logLines >= 0;
}

vexor::PortSource OnlyPort(const std::string& path) {
  vexor::PortSource source;
  source.enumerate = [path] {
    vexor::serial::PortInfo port;
    port.name = path;
    port.devicePath = path;
    return vexor::serial::PortEntries{{port}, 1};
  };
  source.probe = [](const std::string&) { return true; };
  return source;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!Parse(argc, argv, args)) {
    std::fprintf(stderr,
                 "usage: vexor-bench-window [--log-lines N] [--quiet] -p PORT -i IMAGE\n");
    return 1;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const char* formArgv[] = {argv[0], args.image.c_str()};
  vexor::TForm1 form(2, formArgv, OnlyPort(args.port));
  bool ended = false;
  form.SetTerminator([&](int) {
    ended = true;
    application.exit(2);
  });
  for (int i = 1; i <= args.logLines; ++i) form.AppendLog("line " + std::to_string(i));
  form.show();

  QTimer::singleShot(0, &form, [&] {
    form.findChild<vexor::TRadioGroup*>(QStringLiteral("RadioGroup1"))->SetItemIndex(0);
    // The device starts at its first poll; sending it now spares the timer's 1500 ms.
    form.Timer1Timer();
  });
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (form.PortLost()) application.exit(0);
  });
  watch.start(20);
  QTimer::singleShot(kGuardMs, &application, [&] { application.exit(2); });
  const int status = application.exec();
  if (status != 0 || ended) {
    std::fprintf(stderr, "vexor-bench-window: the update did not end as it should (%llu lines)\n",
                 static_cast<unsigned long long>(form.DeviceLinesHandled()));
    return 2;
  }
  std::printf("%llu device lines handled\n",
              static_cast<unsigned long long>(form.DeviceLinesHandled()));
  return 0;
}

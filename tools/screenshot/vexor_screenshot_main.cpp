// vexor-screenshot OUTDIR: renders the window on Qt's offscreen platform and writes
//   window-step1.png  start-up with the sample image and two ports in the list
//   window-step3.png  the programming display part-way through the image
//   station.png       vexor-station with four slots mid-update (one done, one failed)
// The sample image is packed from samples/ into a temporary folder; no port is opened.
// Exit status: 0 written, 1 a file could not be made, 2 wrong usage.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ImagePacker.h"
#include "StationWindow.h"
#include "TRadioGroup.h"
#include "Unit_Vexor_prog.h"

namespace {

// 0x400-byte blocks 0 to 10 cover about 40 % of the sample image.
constexpr int kBlockSize = 0x400;
constexpr int kBlocksShown = 11;
// Started as "Prg_Vexor sample.img" from the image's folder, so the pictures stay the same from
// run to run.
constexpr char kImageName[] = "sample.img";

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) throw std::runtime_error("cannot read '" + path + "'");
  return line;
}

std::string PackSample(const QTemporaryDir& dir) {
  const std::string samples = VEXOR_SAMPLES_DIR;
  vexor::pack::PackRequest request;
  request.payloadPath = samples + "/firmware.bin";
  request.description = FirstLine(samples + "/description.txt");
  request.outputPath = dir.filePath(QString::fromLatin1(kImageName)).toStdString();
  vexor::pack::Pack(request);
  return request.outputPath;
}

void Save(QWidget& window, const QDir& outDir, const QString& name) {
  QApplication::processEvents();
  const QString path = outDir.filePath(name);
  if (!window.grab().save(path))
    throw std::runtime_error("cannot write '" + path.toStdString() + "'");
  QTextStream(stdout) << "wrote " << path << Qt::endl;
}

// The operator's choice of a port hides the list; the device then asks for the first blocks.
void ShowProgramming(vexor::TForm1& window) {
  window.findChild<vexor::TRadioGroup*>(QStringLiteral("RadioGroup1"))->hide();
  char line[16];
  for (int block = 0; block < kBlocksShown; ++block) {
    std::snprintf(line, sizeof line, "ASK%03X %03d", kBlockSize, block);
    window.AppendLog(line);
    window.Obrab(line);
  }
}

// The station's updates, played: what each tile shows comes from the controller, as the device's
// doings would bring it.
struct PlayedUpdate : vexor::SlotUpdate {
  void Stop() override {}
};

void SaveStation(const QDir& outDir, const std::string& image) {
  const std::string stationFile = QDir::current().filePath(QStringLiteral("line3.station")).toStdString();
  std::ofstream(stationFile) << "title = \"Line 3, VX RFID\"\nimage = \"" << image
                             << "\"\nwork_order = \"WO-1187\"\nquantity = 500\n"
                                "[[slot]]\nlabel = \"A1\"\n[[slot]]\nlabel = \"A2\"\n"
                                "[[slot]]\nlabel = \"B1\"\n[[slot]]\nlabel = \"B2\"\n";
  vexor::station::Clock::time_point now{};
  vexor::StationWindow window([&now] { return now; });
  const std::string error = window.Open(stationFile, "");
  if (!error.empty()) throw std::runtime_error(error);
  window.SetOperator("M. Ivanova");
  std::vector<vexor::SlotCallbacks> devices;
  window.Controller().UseStarter([&](const vexor::SlotJob&, vexor::SlotCallbacks callbacks) {
    devices.push_back(std::move(callbacks));
    return std::make_unique<PlayedUpdate>();
  });
  window.resize(1280, 860);
  window.show();
  const auto plug = [&](const char* port, const char* serial) {
    window.Controller().DeviceAppeared({port, "", serial});
  };
  const auto settle = [] { QApplication::processEvents(); };
  plug("/dev/ttyUSB0", "FT01");
  plug("/dev/ttyUSB1", "FT02");
  now += std::chrono::seconds(2);
  devices[1].progress(10);
  devices[1].finished({false, "device error 1 (model mismatch)"});
  settle();
  now += std::chrono::seconds(3);
  devices[0].progress(100);
  devices[0].finished({true, "updated in 4.8 s"});
  settle();
  plug("/dev/ttyUSB2", "FT03");
  now += std::chrono::seconds(3);
  devices[2].progress(45);
  plug("/dev/ttyUSB3", "FT04");
  now += std::chrono::seconds(1);
  settle();
  window.Controller().Tick();
  Save(window, outDir, QStringLiteral("station.png"));
}

int Run(const QDir& outDir) {
  QTemporaryDir work;
  if (!work.isValid()) throw std::runtime_error("cannot make a temporary folder");
  PackSample(work);
  const QString previousDir = QDir::currentPath();
  QDir::setCurrent(work.path());
  const char* arguments[] = {"Prg_Vexor", kImageName};
  vexor::PortSource ports;
  ports.enumerate = [] {
    std::vector<vexor::serial::PortInfo> list(2);
    list[0].name = "ttyUSB0";
    list[1].name = "ttyACM0";
    for (auto& port : list) port.devicePath = vexor::serial::DevicePathOf(port.name);
    return vexor::serial::PortEntries{list, list.size()};
  };
  ports.probe = [](const std::string&) { return true; };
  vexor::TForm1 window(2, arguments, ports);
  window.show();
  Save(window, outDir, QStringLiteral("window-step1.png"));
  ShowProgramming(window);
  Save(window, outDir, QStringLiteral("window-step3.png"));
  SaveStation(outDir, kImageName);
  QDir::setCurrent(previousDir);  // the temporary folder goes away with `work`
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexor-screenshot OUTDIR\n");
    return 2;
  }
  // Absolute, as the window is started from the image's folder.
  QDir outDir(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
  if (!outDir.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "vexor-screenshot: cannot make '%s'\n", argv[1]);
    return 1;
  }
  try {
    return Run(outDir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vexor-screenshot: %s\n", error.what());
    return 1;
  }
}

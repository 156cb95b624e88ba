#include "FlashRun.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Console.h"
#include "EventQueue.h"
#include "ExitCodes.h"
#include "ImageInfo.h"
#include "OwnPath.h"
#include "PortDiagnosis.h"
#include "PortDiscovery.h"
#include "PortWorker.h"
#include "Printer.h"
#include "TerminalText.h"
#include "WatchStation.h"

namespace vexor::flash {
namespace {

using Workers = std::vector<std::unique_ptr<PortWorker>>;

// The image must be there and describe a region before anything goes to a device; the same
// check vexor-pack --info makes. Prints what is served, or why it cannot be, and says whether it
// can.
bool CheckImage(const std::string& path, bool chosen, Printer& printer) {
  try {
    const ImageInfo info = ReadImageInfo(path);
    printer.Info("", "image " + path + ": " + PrintableText(info.description) + " (" +
                         std::to_string(info.payloadSize) + " bytes of firmware, region of " +
                         std::to_string(info.total) + " bytes)");
    return true;
  } catch (const std::exception& error) {
    std::string text = error.what();
    if (!chosen) {
      text +=
          " (name an image file with -i FILE, or make a one-file flasher with "
          "vexor-pack --base vexor-flash)";
    }
    printer.Outcome("vexor-flash: ", text, true);
    return false;
  }
}

bool AllFinished(const Workers& workers) {
  return std::all_of(workers.begin(), workers.end(),
                     [](const auto& worker) { return worker->Finished(); });
}

// Waits for the workers to end, passing on the console's interrupts and (in test mode) input.
// A Task on the main queue is a worker's end.
void Supervise(const Workers& workers, EventQueue& events) {
  while (!AllFinished(workers)) {
    const WorkerEvent event = events.Wait();
    for (const auto& worker : workers) {
      switch (event.kind) {
        case WorkerEvent::Kind::Stop:
          worker->Stop(event.status);
          break;
        case WorkerEvent::Kind::Ask:
          worker->Ask();
          break;
        case WorkerEvent::Kind::EndInput:
          worker->EndInput();
          break;
        case WorkerEvent::Kind::Task:
          break;
      }
    }
  }
}

// The system's ports in the order the window offers them (PortDiscovery.h's insertion rule over
// the enumeration order); a VEXOR_PORTS list as it was given.
std::vector<serial::PortInfo> PortsToList() {
  std::vector<serial::PortInfo> ports = serial::EnumeratePorts();
  if (std::getenv("VEXOR_PORTS")) return ports;
  std::vector<std::string> names;
  std::vector<serial::PortInfo> ordered;
  for (serial::PortInfo& port : ports) {
    const auto at = static_cast<std::ptrdiff_t>(serial::InsertionIndex(names, port.name));
    names.insert(names.begin() + at, port.name);
    ordered.insert(ordered.begin() + at, std::move(port));
  }
  return ordered;
}

}  // namespace

int RunUpdates(const FlashOptions& options, bool redraw) {
  // A station's ports run in parallel too; its status line is what stays in place.
  const bool several = options.ports.size() > 1 || options.watch;
  Printer printer(stdout, stderr, redraw && !several, options.quiet, redraw && options.watch);

  const std::string image = options.image ? *options.image : OwnExecutablePath();
  if (!CheckImage(image, options.image.has_value(), printer)) return exit_code::kUsage;

  // The main thread's own queue: the console's interrupts and input, and the workers' ends.
  EventQueue events;
  ConsoleWatch console({.interrupt =
                            [&events](int status) {
                              events.Push({WorkerEvent::Kind::Stop, {}, {}, status});
                            },
                        .inputLine =
                            [&events] {
                              events.Push({WorkerEvent::Kind::Ask, {}, {}});
                            },
                        .inputEnd =
                            [&events] {
                              events.Push({WorkerEvent::Kind::EndInput, {}, {}});
                            }},
                       options.test);
  if (!console.Error().empty()) {
    printer.Outcome("vexor-flash: ", console.Error(), true);
    return exit_code::kUsage;
  }
  auto settingsFor = [&](const std::string& port) {
    WorkerSettings settings;
    settings.devicePath = port;
    settings.imagePath = image;
    settings.prefix = several ? "[" + port + "] " : "";
    settings.testMode = options.test;
    settings.timeout = options.timeout;
    return settings;
  };
  if (options.watch) return RunStation({printer, events, settingsFor, options.filter});
  Workers workers;
  for (const std::string& port : options.ports) {
    WorkerSettings settings = settingsFor(port);
    workers.push_back(std::make_unique<PortWorker>(std::move(settings), printer, [&events] {
      events.Push({WorkerEvent::Kind::Task, {}, {}});
    }));
  }
  Supervise(workers, events);

  int status = exit_code::kOk;
  for (const auto& worker : workers) status = exit_code::Worst(status, worker->Status());
  workers.clear();  // joins every worker
  return status;
}

int ListPorts(std::FILE* out) {
  const std::vector<serial::PortInfo> ports = PortsToList();
  if (ports.empty()) {
    std::fprintf(out, "%s\n",
                 std::getenv("VEXOR_PORTS") ? "no serial ports (VEXOR_PORTS names none)"
                                            : "no serial ports found");
  }
  for (const serial::PortInfo& port : ports) {
    std::fprintf(out, "%s\n", serial::DescribeDiagnosis(serial::DiagnosePort(port)).c_str());
    std::fflush(out);
  }
  for (const std::string& grabber : serial::RunningPortGrabbers()) {
    std::fprintf(out, "%s\n", serial::GrabberHint(grabber).c_str());
  }
  return exit_code::kOk;
}

}  // namespace vexor::flash

#include "FlashRun.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AttemptRecord.h"
#include "CheckedImage.h"
#include "ImageTrust.h"
#include "Console.h"
#include "DeadlineScheduler.h"
#include "EventQueue.h"
#include "ExitCodes.h"
#include "HostName.h"
#include "ImageInfo.h"
#include "ImageInfoJson.h"
#include "ImageInfoText.h"
#include "OwnPath.h"
#include "PortDiagnosis.h"
#include "PortDiscovery.h"
#include "PortListJson.h"
#include "PortWorker.h"
#include "Printer.h"
#include "RecordSink.h"
#include "StationTrust.h"
#include "TerminalText.h"
#include "UpdateRecord.h"
#include "UpdatesSummary.h"
#include "WatchStation.h"

namespace vexor::flash {
namespace {

using Workers = std::vector<std::unique_ptr<PortWorker>>;

// The image to serve: -i FILE's, else the one appended to this program. It must be there and
// describe a region before anything goes to a device; the same check vexor-pack --info makes.
// Its fingerprint goes into every record. Throws, with the reason (and, for the program's own
// file, how to make one that carries an image).
CheckedImage CheckImageToServe(const FlashOptions& options) {
  const std::string path = options.image ? *options.image : OwnExecutablePath();
  try {
    return CheckImage(path);
  } catch (const std::exception& error) {
    std::string text = error.what();
    if (!options.image) {
      text +=
          " (name an image file with -i FILE, or make a one-file flasher with "
          "vexor-pack --base vexor-flash)";
    }
    throw std::runtime_error(text);
  }
}

// The name the records give the station: --station, or the host's.
std::string StationName(const FlashOptions& options) {
  return options.station.empty() ? HostName() : options.station;
}

// The image refused before any device is touched: said, and a record for each port named
// (with --watch, one with no port, since none was taken).
int RefuseUntrusted(const FlashOptions& options, Printer& printer, const CheckedImage& image,
                    const std::string& why, const std::string& own) {
  printer.Outcome(own, EscapeControls(why) + "; no device was touched", true);
  RecordSink records(options.report, options.json, printer);
  if (!records.Wanted()) return exit_code::kUntrusted;
  if (const std::string error = records.CheckReport(); !error.empty()) {
    printer.Outcome(own, EscapeControls(error), true);
    return exit_code::kRecordLost;
  }
  const std::string station = StationName(options);
  const std::vector<std::string> ports =
      options.ports.empty() ? std::vector<std::string>{""} : options.ports;
  for (const std::string& port : ports) records.Take(RefusedRecord(station, port, image, why));
  return exit_code::Worst(exit_code::kUntrusted, records.Finish());
}

// Several ports end with one line, "2 of 3 updated; failed: 1 device error 11": each port's own
// outcome line stands above it.
UpdatesSummary Summary(const Workers& workers, const std::vector<std::string>& ports) {
  UpdatesSummary summary;
  for (std::size_t i = 0; i < workers.size(); ++i) {
    summary.Add(ports[i], workers[i]->Status(), workers[i]->FailureText());
  }
  return summary;
}

bool AllFinished(const Workers& workers) {
  return std::all_of(workers.begin(), workers.end(),
                     [](const auto& worker) { return worker->Finished(); });
}

// The status line's tally while several run (TallyText).
std::string RunTally(const Workers& workers) {
  int updated = 0, failed = 0, running = 0;
  for (const auto& worker : workers) {
    if (!worker->Finished()) {
      ++running;
    } else if (worker->Status() == exit_code::kOk) {
      ++updated;
    } else {
      ++failed;
    }
  }
  return TallyText(updated, failed, running);
}

// Waits for the workers to end, passing on the console's interrupts and (in test mode) input.
// A Task on the main queue is a worker's end.
void Supervise(const Workers& workers, EventQueue& events, Printer& printer, bool several) {
  while (!AllFinished(workers)) {
    if (several) printer.Status(RunTally(workers));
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

int RunUpdates(const FlashOptions& options, bool redraw, const std::string& program) {
  const std::string own = program + ": ";
  // A station's ports run in parallel too. With several, one status line stays in place (the
  // tally and each update's progress), and only outcome lines come above it unless -v.
  const bool several = options.ports.size() > 1 || options.watch;
  const bool verbose = options.verbosity == Verbosity::Verbose;
  Printer printer(stdout, stderr,
                  {.redraw = redraw && !several,
                   .quiet = options.verbosity == Verbosity::Quiet,
                   .json = options.json,
                   .statusInPlace = redraw && several,
                   .plainStatus = options.watch && verbose,
                   .columns = ConsoleOutput::Columns});

  std::shared_ptr<const CheckedImage> served;
  try {
    served = std::make_shared<const CheckedImage>(CheckImageToServe(options));
  } catch (const std::exception& error) {
    printer.Outcome(own, EscapeControls(error.what()), true);
    return exit_code::kImageMissing;
  }
  TrustCheck trust;
  try {
    trust = TrustCheckOf(LoadTrust(options));
    if (trust) trust(served);
  } catch (const UntrustedImage& refused) {
    return RefuseUntrusted(options, printer, *served, refused.what(), own);
  }
  const auto images = std::make_shared<ImageChecker>(served, std::move(trust));
  // Several ports show outcomes only, unless -v: every column of a narrow terminal counts.
  if (!several || verbose) printer.Info("", "image " + EscapeControls(served->path) + ": " +
                       PrintableText(served->info.description) + " (" +
                       std::to_string(served->info.payloadSize) + " bytes of firmware, region of " +
                       std::to_string(served->info.total) + " bytes)");
  RecordSink records(options.report, options.json, printer);
  // A line that cannot keep its records must not update a single device.
  if (const std::string error = records.CheckReport(); !error.empty()) {
    printer.Outcome(own, EscapeControls(error) + "; no device was touched", true);
    return exit_code::kRecordLost;
  }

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
    printer.Outcome(own, console.Error(), true);
    return exit_code::kOpenFailed;
  }
  const std::string station = StationName(options);
  const auto latencyTold = std::make_shared<std::atomic<bool>>(false);
  auto settingsFor = [&](const std::string& port) {
    WorkerSettings settings;
    settings.devicePath = port;
    settings.images = images;
    settings.allowIncomplete = options.allowIncomplete;
    settings.latencyTold = latencyTold;
    if (records.Wanted()) {
      settings.onRecord = [&records](const UpdateRecord& record) { records.Take(record); };
    }
    settings.prefix = several ? "[" + PortDisplayName(port) + "] " : "";
    settings.station = station;
    settings.testMode = options.test;
    settings.verbose = verbose;
    settings.story = !several || verbose;
    settings.timeout = options.timeout;
    settings.findTimeout = options.findTimeout;
    return settings;
  };
  // Every port's deadlines, wishes, open and close: one thread for all, gone after the workers.
  DeadlineScheduler scheduler;
  if (options.watch) {
    const int status = RunStation(
        {printer, events, settingsFor, scheduler, options.filter, records, verbose, program});
    return exit_code::Worst(status, records.Finish());
  }
  Workers workers;
  for (const std::string& port : options.ports) {
    workers.push_back(
        std::make_unique<PortWorker>(settingsFor(port), printer, scheduler, [&events] {
          events.Push({WorkerEvent::Kind::Task, {}, {}});
        }));
  }
  Supervise(workers, events, printer, several);
  printer.EndStatus();

  const UpdatesSummary summary = Summary(workers, options.ports);
  int status = summary.Worst();
  if (several) printer.Outcome("", summary.Text(false), status != exit_code::kOk);
  status = exit_code::Worst(status, records.Finish());
  workers.clear();  // waits for every worker
  return status;
}

int ListPorts(std::FILE* out, bool json) {
  const std::vector<serial::PortInfo> ports = PortsToList();
  if (ports.empty() && !json) {
    std::fprintf(out, "%s\n",
                 std::getenv("VEXOR_PORTS") ? "no serial ports (VEXOR_PORTS names none)"
                                            : "no serial ports found");
  }
  for (const serial::PortInfo& port : ports) {
    const serial::PortDiagnosis diagnosis = serial::DiagnosePort(port);
    // A port's name is outside text: escaped on a terminal (JSON escapes its own).
    const std::string line =
        json ? DiagnosisJson(diagnosis) : EscapeControls(serial::DescribeDiagnosis(diagnosis));
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
  }
  for (const std::string& grabber : serial::RunningPortGrabbers()) {
    const std::string line =
        json ? GrabberJson(grabber) : EscapeControls(serial::GrabberHint(grabber));
    std::fprintf(out, "%s\n", line.c_str());
  }
  return exit_code::kOk;
}

int ShowImageInfo(const FlashOptions& options, std::FILE* out, const std::string& program) {
  try {
    const CheckedImage served = CheckImageToServe(options);
    if (options.json) {
      std::fprintf(out, "%s\n", ImageInfoJson(served).c_str());
    } else {
      std::fputs(ImageInfoText(served).c_str(), out);
    }
    return exit_code::kOk;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), EscapeControls(error.what()).c_str());
    return exit_code::kImageMissing;
  }
}

}  // namespace vexor::flash

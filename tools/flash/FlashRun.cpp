#include "FlashRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExitCodes.h"
#include "ImageInspection.h"
#include "OwnPath.h"
#include "PortDiagnosis.h"
#include "PortDiscovery.h"
#include "PortWorker.h"
#include "Printer.h"
#include "TerminalText.h"
#include "UniqueFd.h"

namespace vexor::flash {
namespace {

using vexor::UniqueFd;
using Workers = std::vector<std::unique_ptr<PortWorker>>;

// The image must be there and describe a region before anything goes to a device; the same
// check vexor-pack --info makes. Prints what is served, or why it cannot be, and says whether it
// can.
bool CheckImage(const std::string& path, bool chosen, Printer& printer) {
  try {
    const ImageInfo info = InspectImage(path);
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

// Ctrl-C and SIGTERM arrive as readable data on a descriptor instead of interrupting whichever
// thread: blocked here before any worker starts, so every thread inherits the mask.
UniqueFd StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

bool AllFinished(const Workers& workers) {
  return std::all_of(workers.begin(), workers.end(),
                     [](const auto& worker) { return worker->Finished(); });
}

void Drain(int fd) {
  char buffer[256];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

// Reads what input has come: one ask per line; false at the end of input.
bool ReadInput(const Workers& workers) {
  char buffer[4096];
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (got <= 0) {
    for (const auto& worker : workers) worker->EndInput();
    return false;
  }
  const auto lines = std::count(buffer, buffer + got, '\n');
  for (long i = 0; i < lines; ++i) {
    for (const auto& worker : workers) worker->Ask();
  }
  return true;
}

// Waits for the workers to end, passing on signals and (in test mode) input.
void Supervise(const Workers& workers, int signals, int done, bool watchInput) {
  while (!AllFinished(workers)) {
    pollfd fds[3] = {
        {signals, POLLIN, 0}, {done, POLLIN, 0}, {watchInput ? STDIN_FILENO : -1, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;  // cannot wait: the workers' destructors stop them
    }
    if (fds[0].revents & POLLIN) {
      Drain(signals);
      for (const auto& worker : workers) worker->Stop();
    }
    if (fds[1].revents & POLLIN) Drain(done);
    if (fds[2].revents != 0) watchInput = ReadInput(workers);
  }
}

}  // namespace

int RunUpdates(const FlashOptions& options) {
  const bool several = options.ports.size() > 1;
  const char* term = std::getenv("TERM");
  const bool terminal = ::isatty(STDOUT_FILENO) && !(term && std::string(term) == "dumb");
  Printer printer(stdout, stderr, terminal && !several, options.quiet);

  const std::string image = options.image ? *options.image : OwnExecutablePath();
  if (!CheckImage(image, options.image.has_value(), printer)) return exit_code::kUsage;

  UniqueFd signals = StopSignals();
  UniqueFd done(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!signals.valid() || !done.valid()) {
    printer.Outcome("vexor-flash: ", "cannot set up the signal and wake-up descriptors", true);
    return exit_code::kUsage;
  }
  const int doneFd = done.get();
  Workers workers;
  for (const std::string& port : options.ports) {
    WorkerSettings settings;
    settings.devicePath = port;
    settings.imagePath = image;
    settings.prefix = several ? "[" + port + "] " : "";
    settings.testMode = options.test;
    settings.timeout = options.timeout;
    workers.push_back(std::make_unique<PortWorker>(std::move(settings), printer, [doneFd] {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t rc = ::write(doneFd, &one, sizeof one);
    }));
  }
  Supervise(workers, signals.get(), doneFd, options.test);

  int status = exit_code::kOk;
  for (const auto& worker : workers) status = exit_code::Worst(status, worker->Status());
  workers.clear();  // joins every worker
  return status;
}

int ListPorts(std::FILE* out) {
  const std::vector<serial::PortInfo> ports = serial::EnumeratePorts();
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

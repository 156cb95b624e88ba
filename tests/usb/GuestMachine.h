// A QEMU guest running Linux's own USB serial driver (ftdi_sio) on QEMU's emulated FT232
// adapters, for the flasher inside it. Each adapter's far end is a host terminal (a simulated
// device's pseudo-terminal); adapters are plugged at boot or later, and unplugged, through QEMU's
// machine protocol (QMP). The guest's init runs one test script and reports on its console in
// lines starting with "@@": "@@status NAME N" for a program's exit status, "@@file NAME" ...
// "@@end NAME" for a file sent as hex, "@@error TEXT" for what went wrong inside, "@@done" last.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "UniqueFd.h"

namespace vexor::testing {

struct GuestAdapter {
  std::string serial;    // the USB serial number, e.g. "VX0001"
  std::string hostPath;  // the host terminal QEMU passes the adapter's bytes to
  bool atBoot = true;    // plugged when the guest starts; else Plug() brings it
  int hubPort = 0;       // the port of the guest's hub it is plugged into; 0: the host controller's
};

struct GuestOptions {
  // The initial file system: guest.cpio.gz (busybox and vexor-flash), or guest-station.cpio.gz
  // (vexor-station and Qt besides).
  std::string initrd = "guest.cpio.gz";
  int memoryMiB = 256;
  // A USB hub on the host controller's first port, for adapters with a hubPort.
  bool hub = false;
};

class GuestMachine {
 public:
  using Duration = std::chrono::milliseconds;
  // The longest a guest may run: a hung guest fails its test and is killed, never hangs the run.
  static constexpr Duration kLifetime = std::chrono::seconds(240);

  GuestMachine(const std::string& test, std::vector<GuestAdapter> adapters,
               const GuestOptions& options = {})
      : adapters_(std::move(adapters)), qmpPath_(dir_.Path("qmp")) {
    std::vector<std::string> args = {
        VEXOR_QEMU, "-accel", "tcg", "-m", std::to_string(options.memoryMiB), "-nographic",
        "-no-reboot", "-monitor", "none", "-qmp", "unix:" + qmpPath_ + ",server=on,wait=off",
        "-kernel", std::string(VEXOR_GUEST_DIR) + "/vmlinuz", "-initrd",
        std::string(VEXOR_GUEST_DIR) + "/" + options.initrd, "-append",
        // panic=-1: a kernel panic restarts, which -no-reboot turns into QEMU's end.
        "console=ttyS0 quiet loglevel=1 panic=-1 vexor.test=" + test, "-device",
        "qemu-xhci,id=xhci"};
    if (options.hub) args.insert(args.end(), {"-device", "usb-hub,bus=xhci.0,port=1,id=hub"});
    for (std::size_t i = 0; i < adapters_.size(); ++i) {
      args.insert(args.end(), {"-chardev", "serial,id=c" + std::to_string(i) +
                                               ",path=" + adapters_[i].hostPath});
      if (adapters_[i].atBoot) args.insert(args.end(), {"-device", DeviceArgs(i)});
    }
    started_ = std::chrono::steady_clock::now();
    qemu_ = std::make_unique<ChildProcess>(args);
  }

  // Waits until the console has a line starting with `marker` (e.g. "@@plug VX0002"); the whole
  // line without its line end, or nullopt when the guest ended or the time ran out first.
  std::optional<std::string> WaitForLine(const std::string& marker, Duration timeout) {
    if (!qemu_->WaitForOutput("\n" + marker, timeout)) return std::nullopt;
    const std::string console = Console();
    const std::size_t at = console.find("\n" + marker) + 1;
    return console.substr(at, console.find('\n', at) - at);
  }

  // Waits for the guest's test to end and QEMU with it; false (and the guest killed) when it did
  // not within the guest's lifetime.
  bool WaitForEnd() {
    const auto left = kLifetime - std::chrono::duration_cast<Duration>(
                                      std::chrono::steady_clock::now() - started_);
    if (!WaitForLine("@@done", std::max(left, Duration(1000)))) {
      ADD_FAILURE() << "the guest did not finish its test within " << kLifetime.count()
                    << " ms; its console:\n"
                    << Console();
      return false;
    }
    return qemu_->Wait(std::chrono::seconds(30)) == 0;
  }

  // The console as the guest wrote it, without the terminal's carriage returns.
  std::string Console() {
    std::string text = qemu_->Out();
    std::erase(text, '\r');
    return text;
  }

  // The exit status the guest reported for NAME.
  std::optional<int> Status(const std::string& name) {
    const std::string console = Console();
    const std::string marker = "\n@@status " + name + " ";
    const std::size_t at = console.find(marker);
    if (at == std::string::npos) return std::nullopt;
    return std::stoi(console.substr(at + marker.size()));
  }

  // The file the guest sent as NAME, decoded from its hex lines.
  std::string File(const std::string& name) {
    const std::string console = Console();
    const std::string begin = "\n@@file " + name + "\n";
    const std::size_t start = console.find(begin);
    if (start == std::string::npos) return "(no file " + name + " from the guest)";
    const std::size_t end = console.find("\n@@end " + name + "\n", start);
    std::string bytes;
    std::string hex;
    for (std::size_t i = start + begin.size(); i < end && i < console.size(); ++i) {
      if (!std::isxdigit(static_cast<unsigned char>(console[i]))) continue;
      hex += console[i];
      if (hex.size() == 2) {
        bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
        hex.clear();
      }
    }
    return bytes;
  }

  // What the guest's scripts reported as going wrong inside, one "@@error" line each.
  std::vector<std::string> Errors() {
    std::vector<std::string> errors;
    for (const std::string& line : Lines(Console())) {
      if (line.rfind("@@error", 0) == 0) errors.push_back(line);
    }
    return errors;
  }

  void Plug(std::size_t adapter) {
    Command("device_add", nlohmann::json::parse(DeviceJson(adapter)));
  }
  void Unplug(std::size_t adapter) {
    Command("device_del", {{"id", "u" + std::to_string(adapter)}});
  }

 private:
  std::string DeviceArgs(std::size_t i) const {
    std::string args = "usb-serial,bus=xhci.0,chardev=c" + std::to_string(i) +
                       ",serial=" + adapters_[i].serial + ",id=u" + std::to_string(i);
    if (adapters_[i].hubPort != 0) args += ",port=" + HubPort(i);
    return args;
  }
  std::string DeviceJson(std::size_t i) const {
    nlohmann::json device = {{"driver", "usb-serial"},
                             {"bus", "xhci.0"},
                             {"chardev", "c" + std::to_string(i)},
                             {"serial", adapters_[i].serial},
                             {"id", "u" + std::to_string(i)}};
    if (adapters_[i].hubPort != 0) device["port"] = HubPort(i);
    return device.dump();
  }
  // The hub sits on the controller's port 1: its port N is "1.N".
  std::string HubPort(std::size_t i) const {
    return "1." + std::to_string(adapters_[i].hubPort);
  }

  // One QMP command; its answer must be a "return", not an "error".
  void Command(const std::string& name, const nlohmann::json& arguments) {
    if (!qmp_.valid() && !ConnectQmp()) return;
    SendLine(nlohmann::json{{"execute", name}, {"arguments", arguments}}.dump());
    const nlohmann::json answer = ReadAnswer();
    EXPECT_TRUE(answer.contains("return"))
        << name << " " << arguments.dump() << ": " << answer.dump();
  }

  bool ConnectQmp() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, qmpPath_.c_str(), sizeof address.sun_path - 1);
    for (int attempt = 0; attempt < 200; ++attempt) {
      UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        qmp_ = std::move(fd);
        ReadAnswer();  // the greeting
        SendLine(R"({"execute":"qmp_capabilities"})");
        return ReadAnswer().contains("return");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "cannot connect to QEMU's QMP socket " << qmpPath_;
    return false;
  }

  void SendLine(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(qmp_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next line that is no event (the greeting, a "return" or an "error"); {} when none came
  // within 30 s.
  nlohmann::json ReadAnswer() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const std::size_t end = qmpInput_.find('\n');
      if (end != std::string::npos) {
        const std::string line = qmpInput_.substr(0, end);
        qmpInput_.erase(0, end + 1);
        nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
        if (!message.is_discarded() && !message.contains("event")) return message;
        continue;
      }
      const auto left =
          std::chrono::duration_cast<Duration>(deadline - std::chrono::steady_clock::now());
      pollfd fd{qmp_.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
      char buffer[4096];
      const ssize_t got = ::read(qmp_.get(), buffer, sizeof buffer);
      if (got <= 0) return {};
      qmpInput_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  TempDir dir_;
  std::vector<GuestAdapter> adapters_;
  std::string qmpPath_;
  std::chrono::steady_clock::time_point started_;
  std::unique_ptr<ChildProcess> qemu_;
  UniqueFd qmp_;
  std::string qmpInput_;
};

}  // namespace vexor::testing

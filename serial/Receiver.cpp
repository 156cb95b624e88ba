// TMyThread: bytes from the port in, complete lines out.
#include "Receiver.h"

#include <array>

#include "PortErrors.h"

namespace vexor::serial {

TMyThread::TMyThread(SerialPort& port, LineCallback onLine, LossCallback onLoss)
    : port_(port), onLine_(std::move(onLine)) {
  if (!onLine_) onLine_ = [](std::string) {};
  if (onLoss) port_.SetLossHandler(std::move(onLoss));
  thread_ = std::jthread([this](std::stop_token stop) { Run(std::move(stop)); });
}

TMyThread::~TMyThread() {
  Stop();
}

void TMyThread::Stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  port_.Link().WakeReader();
  if (thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
}

void TMyThread::Run(std::stop_token stop) {
  LineAssembler assembler;
  std::array<std::uint8_t, 4096> buffer;
  Transport& link = port_.Link();
  auto lose = [this](int code) { port_.ReportLoss(LossOf(port_.DevicePath(), code)); };

  while (!stop.stop_requested()) {
    const Transport::WaitResult waited = link.WaitReadable();
    // Woken: Stop(), or a wake-up left over from an earlier receiver; the loop's test decides.
    if (waited.event == Transport::Event::Woken) continue;
    if (waited.event == Transport::Event::Lost) {
      lose(waited.error);
      break;
    }
    // Everything that has arrived in one read.
    const Transport::ReadResult got = link.Read(buffer);
    if (got.lost) {
      lose(got.error);
      break;
    }
    assembler.Feed(std::span(buffer.data(), got.count), onLine_);
  }
  running_.store(false);
}

}  // namespace vexor::serial

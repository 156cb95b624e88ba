#include "IdleRun.h"

#include <memory>
#include <stdexcept>
#include <thread>

#include "BaselineReceiver.h"
#include "PseudoTerminal.h"
#include "Receiver.h"
#include "SerialPort.h"
#include "ThreadLoop.h"

namespace vexor::bench {

IdleFigure MeasureIdleHere(ReceiverKind kind, std::chrono::milliseconds span) {
  // The master stays open and silent for the whole measurement: closed, the port would see a
  // hang-up and the current receiver would end.
  sim::PseudoTerminal pty = sim::OpenPseudoTerminal();
  serial::PortError error;
  std::unique_ptr<serial::SerialPort> port = serial::SerialPort::Open(pty.slavePath, &error);
  if (!port) throw std::runtime_error(error.message);

  ThreadLoop loop;
  auto post = [&loop](std::string line) { loop.Post([line = std::move(line)] {}); };
  std::unique_ptr<serial::TMyThread> current;
  std::unique_ptr<BaselineReceiver> baseline;
  if (kind == ReceiverKind::Current) {
    current = std::make_unique<serial::TMyThread>(*port, post, nullptr);
  } else {
    baseline = std::make_unique<BaselineReceiver>(*port, post);
  }
  // Starting the threads costs something once; an idle receiver is one that has settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  const std::chrono::nanoseconds cpuBefore = ProcessCpuTime();
  const SteadyClock::time_point wallBefore = SteadyClock::now();
  std::this_thread::sleep_for(span);
  IdleFigure figure{ProcessCpuTime() - cpuBefore, SteadyClock::now() - wallBefore};
  if (current && !current->Running()) throw std::runtime_error("the receiver ended while idle");
  return figure;
}

}  // namespace vexor::bench

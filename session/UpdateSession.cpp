#include "UpdateSession.h"

#include <system_error>

#include "Messages.h"
#include "Texts.h"

namespace vexor {
namespace {

// The pie grows by a twentieth per poll and comes round every 20 polls.
constexpr std::int32_t kPieStep = 5;
constexpr std::int32_t kPieFull = 100;

}  // namespace

void UpdateSession::Sink::Write(std::span<const std::uint8_t> bytes) {
  // Before a port is chosen, or after it closed, there is no device to hear the message.
  if (session_.link_) session_.link_->Write(bytes);
}

UpdateSession::UpdateSession(Display& display, SessionLoop& loop, SessionSettings settings,
                             SessionEvents events)
    : display_(display),
      loop_(loop),
      settings_(std::move(settings)),
      events_(std::move(events)),
      handler_(display_, sink_, settings_.imageFileName, settings_.clock, settings_.imageCheck) {}

UpdateSession::~UpdateSession() {
  ClosePort();
}

bool UpdateSession::ChoosePort(const std::string& portName, const std::string& devicePath,
                               serial::PortError* error) {
  if (link_) return false;
  display_.SetLabelText(std::string(texts::kSearchingDevice) + portName);
  std::unique_ptr<PortLink> link = settings_.openPort(devicePath, error);
  if (!link) {
    ShowPortChoice();
    return false;
  }

  // The receiver's news travels to the owner's thread; a session gone by then ignores it.
  std::weak_ptr<UpdateSession*> self = self_;
  auto receiving = std::make_shared<std::atomic<bool>>(true);
  try {
    link->StartReceiving(
        [this, self, receiving](std::string line) {
          loop_.PostLine(
              [self, line = std::move(line)] {
                if (auto alive = self.lock()) (*alive)->DeliverLine(line);
              },
              *receiving);
        },
        [this, self](const serial::PortError& lost) {
          loop_.Post([self, lost] {
            if (auto alive = self.lock()) (*alive)->OnPortLost(lost);
          });
        });
  } catch (const std::system_error& failure) {
    if (error) {
      *error = {failure.code().value(),
                "cannot start the receiver for " + devicePath + ": " + failure.code().message()};
    }
    ShowPortChoice();
    return false;
  }
  receiving_ = std::move(receiving);
  {
    std::lock_guard lock(linkMutex_);
    link_ = std::move(link);
    if (cancelled_) link_->CancelWrites();
  }
  lost_ = false;
  display_.SetGaugeKind(GaugeKind::gkPie);
  display_.SetGaugeShowText(false);
  display_.SetGaugeVisible(true);
  StartPolls();
  display_.SetPanelText(texts::kStep2);
  return true;
}

void UpdateSession::ShowPortChoice(std::string_view portName) {
  std::string label(texts::kSelectPort);
  if (!portName.empty()) label += ": " + std::string(portName);
  display_.SetLabelText(label);
  display_.SetPanelText(texts::kStep1);
  display_.SetGaugeVisible(false);
}

void UpdateSession::StartPolls() {
  polling_ = true;
  std::weak_ptr<UpdateSession*> self = self_;
  loop_.StartTimer(settings_.pollInterval, [self] {
    if (auto alive = self.lock()) (*alive)->Poll();
  });
  if (settings_.pollAtOnce) SendPoll(sink_);
}

void UpdateSession::StopPolls() {
  if (!polling_) return;
  polling_ = false;
  loop_.StopTimer();
}

void UpdateSession::Poll() {
  if (!polling_) return;  // a tick that was already on its way when the polls stopped
  SendPoll(sink_);
  TurnPie();
}

void UpdateSession::TurnPie() {
  pieProgress_ = (pieProgress_ + kPieStep) % kPieFull;
  display_.SetGaugeProgress(pieProgress_);
  if (pieProgress_ != 0) return;
  // Come round: the pie, now wholly the fore colour, starts filling with the other one.
  std::swap(pieFore_, pieBack_);
  display_.SetGaugeForeColor(pieFore_);
  display_.SetGaugeBackColor(pieBack_);
}

void UpdateSession::Ask() {
  SendAsk(sink_);
}

LineResult UpdateSession::DeliverLine(const std::string& line) {
  return Handle(line, true);
}

LineResult UpdateSession::HandleLine(std::string_view line) {
  return Handle(std::string(line), false);
}

LineResult UpdateSession::Handle(const std::string& line, bool fromDevice) {
  if (fromDevice && events_.onDeviceLine) events_.onDeviceLine(line);
  if (fromDevice && events_.mayHandle && !events_.mayHandle(line)) return {};
  const LineResult result = handler_.Obrab(line);
  // A block request held while a box waits is the device's start all the same: a poll sent
  // meanwhile would cross the transfer it has begun.
  if (result.stopPolling || (result.outcome == LineOutcome::Held && IsBlockRequest(line))) {
    StopPolls();
  }
  if (events_.onLineHandled) events_.onLineHandled(line, result);
  return result;
}

void UpdateSession::OnPortLost(const serial::PortError& error) {
  if (lost_ || !link_) return;
  lost_ = true;
  // After a read-side loss the receiver has ended by itself; after a failed write it still
  // waits on a port that will never work again. Polls to a lost port would go nowhere.
  StopReceiving(*link_);
  StopPolls();
  if (events_.onPortLost) events_.onPortLost(error);
}

void UpdateSession::StopReceiving(PortLink& link) {
  // A receiver waiting for room in the loop's queue gives up first, then is joined.
  if (receiving_) *receiving_ = false;
  link.StopReceiving();
}

void UpdateSession::ClosePort() {
  StopPolls();
  std::unique_ptr<PortLink> closing;
  {
    std::lock_guard lock(linkMutex_);
    closing = std::move(link_);
  }
  if (closing) StopReceiving(*closing);
  // Lines the receiver queued before it stopped find the port closed: a new session token
  // makes them expire.
  self_ = std::make_shared<UpdateSession*>(this);
}

void UpdateSession::CancelWrites() {
  std::lock_guard lock(linkMutex_);
  cancelled_ = true;
  if (link_) link_->CancelWrites();
}

}  // namespace vexor

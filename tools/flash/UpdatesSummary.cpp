/*
 * Keeps two views of the attempts: running counts over all of them, and one entry per port that
 * each new attempt overwrites. The worst status comes from the entries, the summary's first line
 * from the counts.
 */
#include "UpdatesSummary.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ExitCodes.h"
#include "TerminalText.h"
#include "UpdateOutcome.h"

namespace vexor::flash {

void UpdatesSummary::Add(const std::string& port, int status, const std::string& why) {
  ++attempts_;
  if (status == exit_code::kOk) {
    ++updated_;
  } else {
    ++failures_[why];
  }
  // A timeout followed by a success leaves this port at kOk with no reason, yet the timeout stays
  // counted in failures_.
  ports_[port] = {status, status == exit_code::kOk ? "" : why};
}

int UpdatesSummary::Worst() const {
  // With no attempts added, the result stays kOk.
  int worst = exit_code::kOk;
  for (const auto& [port, last] : ports_) worst = exit_code::Worst(worst, last.status);
  return worst;
}

std::string UpdatesSummary::Text(bool perPort) const {
  std::string text = std::to_string(updated_) + " of " + std::to_string(attempts_) + " updated";
  // The commonest failure first: what to look at first on the line.
  std::vector<std::pair<std::string, std::size_t>> failures(failures_.begin(), failures_.end());
  // Reasons with equal counts keep the map's key order, so the text does not depend on which
  // failed first.
  std::stable_sort(failures.begin(), failures.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (std::size_t i = 0; i < failures.size(); ++i) {
    text += (i == 0 ? "; failed: " : ", ") + std::to_string(failures[i].second) + " " +
            failures[i].first;
  }
  if (!perPort) return text;
  for (const auto& [port, last] : ports_) {
    text += "\n  " + std::string(OutcomeWord(last.status)) + " " + PortDisplayName(port) +
            (last.why.empty() ? "" : ": " + last.why);
  }
  return text;
}

}  // namespace vexor::flash

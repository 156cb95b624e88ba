#include "UpdatesSummary.h"

namespace vexor::flash {

std::string UpdatesSummary(std::size_t attempts, const std::vector<std::string>& failures) {
  std::string failed;
  for (const std::string& failure : failures) failed += (failed.empty() ? "" : ", ") + failure;
  return std::to_string(attempts - failures.size()) + " of " + std::to_string(attempts) +
         " updated" + (failed.empty() ? "" : "; failed: " + failed);
}

}  // namespace vexor::flash

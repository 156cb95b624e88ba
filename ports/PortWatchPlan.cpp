// What a line station watches for the port list in use.
#include <algorithm>
#include <cstdlib>

#include "PortDiscovery.h"
#include "PortPattern.h"
#include "PortWatcher.h"

namespace vexor::serial {

PortWatchPlan PlanPortWatch() {
  // A variable that is set but empty still takes this branch and yields a plan with no folders, no
  // system list and no scan.
  if (const char* list = std::getenv("VEXOR_PORTS")) return PlanPortWatch(list);
  PortWatchPlan plan;
  plan.systemList = true;
  return plan;
}

PortWatchPlan PlanPortWatch(std::string_view list) {
  PortWatchPlan plan;
  for (const std::string& entry : EntriesOfList(list)) {
    const EntryFolder where = FolderOfEntry(entry);
    plan.scan = plan.scan || !where.exact;
    if (std::find(plan.folders.begin(), plan.folders.end(), where.folder) == plan.folders.end()) {
      plan.folders.push_back(where.folder);
    }
  }
  return plan;
}

}  // namespace vexor::serial

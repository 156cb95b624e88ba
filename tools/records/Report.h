// The page a quality engineer opens: yield over time, failures by reason, per station and slot,
// drawn as inline SVG in one self-contained HTML file (no script, nothing fetched).
#pragma once

#include <string>

#include "Database.h"

namespace vexor::records {

// since: as for the summary ("" for all).
std::string ReportHtml(Database& db, const std::string& since, const std::string& source);

}  // namespace vexor::records

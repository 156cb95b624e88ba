// The end of several updates in one line, for a run over several ports and for a station alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vexor::flash {

// "2 of 3 updated; failed: PORT (device error 11)", each failure given as "PORT (why)".
std::string UpdatesSummary(std::size_t attempts, const std::vector<std::string>& failures);

}  // namespace vexor::flash

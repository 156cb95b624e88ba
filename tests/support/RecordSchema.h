// Every record the programs write is checked against the published schema
// (docs/record.schema.json) by a validator that owes nothing to our own code: Python's
// jsonschema, run on the file.
#pragma once

#include <string>

#include "ChildProcess.h"

namespace vexor::testing {

// What the validator finds wrong with the JSON Lines file, one line per fault; empty when every
// record validates (and there is at least one).
inline std::string RecordSchemaFailures(const std::string& file) {
  ChildProcess check({VEXOR_VALIDATE_RECORDS, VEXOR_RECORD_SCHEMA, file});
  const int status = check.Wait();
  if (status == 0) return {};
  return "validator status " + std::to_string(status) + ":\n" + check.Out() + check.Err();
}

}  // namespace vexor::testing

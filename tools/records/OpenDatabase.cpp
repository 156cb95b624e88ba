/*
 * Chooses the client library by the target's prefix alone, case-sensitively, and passes the target
 * on whole, prefix included.
 */
#include "Database.h"

namespace vexor::records {

bool IsPostgresTarget(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Database> OpenDatabase(const std::string& target) {
  return IsPostgresTarget(target) ? OpenPostgres(target) : OpenSqlite(target);
}

}  // namespace vexor::records

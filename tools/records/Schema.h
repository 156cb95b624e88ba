// The tables and views vexor-records keeps, the same in SQLite and PostgreSQL, created and
// brought up to date by numbered migrations.
#pragma once

#include "Database.h"

namespace vexor::records {

// Applies every migration the database has not had yet, in order, in one writer's transaction
// (two tools starting at once apply each migration once). Returns the schema's version.
int Migrate(Database& db);

// The newest migration's number.
int LatestSchemaVersion();

}  // namespace vexor::records

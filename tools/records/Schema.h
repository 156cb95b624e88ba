// The tables and views vexor-records keeps, the same in SQLite and PostgreSQL, created and
// brought up to date by numbered migrations.
#pragma once

#include "Database.h"

namespace vexor::records {

// Applies every migration the database has not had yet, in order, in one writer's transaction
// (two tools starting at once apply each migration once). A database already up to date is
// only read: the writers' lock is not waited for.
void Migrate(Database& db);

}  // namespace vexor::records

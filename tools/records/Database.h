// The one face vexor-records sees of a database: SQLite (a file) or PostgreSQL (a server), each
// through its own client library. The SQL the tool sends is the same for both; only the bulk
// load (COPY on PostgreSQL, one prepared insert on SQLite) and the writers' lock differ, and
// those sit behind this interface.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vexor::records {

// One row of a query's answer: each column as text, or none for NULL.
using Row = std::vector<std::optional<std::string>>;

class Database {
 public:
  virtual ~Database() = default;

  // Runs one or more statements that return nothing. Throws DatabaseError.
  virtual void Execute(const std::string& sql) = 0;
  // Runs one query; every row of its answer.
  virtual std::vector<Row> Query(const std::string& sql) = 0;
  // A write transaction. On SQLite it keeps other writers out from its start; on PostgreSQL
  // other writers go on until LockWriters.
  virtual void Begin() = 0;
  // Keeps other writers out until the transaction ends: two loaders at once take turns with
  // what must see each other's work (a unit's first attempt, the tally), so each sees what the
  // other committed. Bulk writes before it run beside other writers' on PostgreSQL.
  virtual void LockWriters() = 0;
  void BeginExclusive() {
    Begin();
    LockWriters();
  }
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // Appends rows to `table` (its columns in `columns`' order), all as text or NULL. Throws
  // DuplicateKey where a row's key is in the table already.
  virtual void BulkInsert(const std::string& table, const std::vector<std::string>& columns,
                          const std::vector<Row>& rows) = 0;
};

// "a, b, c", each name after `prefix` ("f." for "f.a, f.b, f.c").
inline std::string JoinColumns(const std::vector<std::string>& columns,
                               const std::string& prefix = "") {
  std::string list;
  for (const std::string& column : columns) list += (list.empty() ? "" : ", ") + prefix + column;
  return list;
}

struct DatabaseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A row whose primary key (or other unique key) the table holds already.
struct DuplicateKey : DatabaseError {
  using DatabaseError::DatabaseError;
};

// "postgresql://..." or "postgres://...": PostgreSQL; anything else is a SQLite file, created
// when missing.
std::unique_ptr<Database> OpenDatabase(const std::string& target);
bool IsPostgresTarget(const std::string& target);

std::unique_ptr<Database> OpenSqlite(const std::string& path);
std::unique_ptr<Database> OpenPostgres(const std::string& conninfo);

}  // namespace vexor::records

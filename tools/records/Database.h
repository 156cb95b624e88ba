// The one face vexor-records sees of a database: SQLite (a file) or PostgreSQL (a server), each
// through its own client library. The SQL the tool sends is the same for both; only the bulk
// load (COPY on PostgreSQL, one prepared insert on SQLite) and the writers' lock differ, and
// those sit behind this interface.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vexor::records {

// One row of a query's answer: each column as text, or none for NULL.
using Row = std::vector<std::optional<std::string>>;
// A field to load, as text or none for NULL, in a string that outlives the load: a batch's
// records are loaded from the lines read, not from copies of them.
using FieldView = std::optional<std::string_view>;

inline std::vector<FieldView> FieldViews(const std::vector<Row>& rows) {
  std::vector<FieldView> fields;
  for (const Row& row : rows) {
    for (const std::optional<std::string>& field : row) {
      fields.push_back(field ? FieldView(*field) : std::nullopt);
    }
  }
  return fields;
}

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
  // Appends rows to `table`: `fields` holds them row after row, each field in `columns`' order.
  // Throws DuplicateKey where a row's key is in the table already.
  virtual void BulkInsert(const std::string& table, const std::vector<std::string>& columns,
                          const std::vector<FieldView>& fields) = 0;
  void BulkInsert(const std::string& table, const std::vector<std::string>& columns,
                  const std::vector<Row>& rows) {
    BulkInsert(table, columns, FieldViews(rows));
  }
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

/*
 * Runs the Database interface on one SQLite connection, opened and tuned in the constructor and
 * closed in the destructor. Execute hands SQL to sqlite3_exec, while Query and BulkInsert compile
 * one statement through Prepare and finalize it themselves. Failures surface as exceptions that
 * carry the path and SQLite's own message.
 */
#include <sqlite3.h>

#include "Database.h"

namespace vexor::records {
namespace {

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(const std::string& path) : path_(path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      // The message belongs to the handle, so it is copied before the close. The close is needed
      // here because the destructor does not run when the constructor throws.
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw DatabaseError("cannot open " + path + ": " + why);
    }
    // Another loader holds the write lock for the length of its batch: wait for it.
    sqlite3_busy_timeout(db_, 600000);
    // A larger page cache than the default 2 MB: a batch touches the id index all over.
    Execute(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536; "
        "PRAGMA temp_store=MEMORY;");
  }
  ~SqliteDatabase() override { sqlite3_close(db_); }

  void Execute(const std::string& sql) override {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string why = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw DatabaseError(path_ + ": " + why);
    }
  }

  // Values come back as text, numbers included. SQL NULL becomes an empty optional, which keeps it
  // apart from ''.
  std::vector<Row> Query(const std::string& sql) override {
    sqlite3_stmt* statement = Prepare(sql);
    std::vector<Row> rows;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      Row row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (sqlite3_column_type(statement, i) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          row.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) throw DatabaseError(path_ + ": " + sqlite3_errmsg(db_));
    return rows;
  }

  // Takes the write lock at once. After a plain BEGIN, a transaction that has read first can fail
  // as busy at its first write instead of waiting.
  void Begin() override { Execute("BEGIN IMMEDIATE"); }
  void LockWriters() override {}  // SQLite has one writer at a time: held since Begin
  void Commit() override { Execute("COMMIT"); }
  void Rollback() override { Execute("ROLLBACK"); }

  // The fields lie row after row in one flat list: with 3 columns, 6 fields make two rows,
  // starting at 0 and 3. Their number must be a multiple of the column count, which must not be
  // zero.
  void BulkInsert(const std::string& table, const std::vector<std::string>& columns,
                  const std::vector<FieldView>& fields) override {
    const std::string marks = JoinColumns(std::vector<std::string>(columns.size(), "?"));
    sqlite3_stmt* statement =
        Prepare("INSERT INTO " + table + " (" + JoinColumns(columns) + ") VALUES (" + marks + ")");
    for (std::size_t at = 0; at < fields.size(); at += columns.size()) {
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const FieldView& field = fields[at + i];
        if (field) {
          // SQLITE_STATIC makes SQLite read the bytes in place, so they must stay alive until the
          // step. Parameters count from 1.
          sqlite3_bind_text(statement, static_cast<int>(i + 1), field->data(),
                            static_cast<int>(field->size()), SQLITE_STATIC);
        } else {
          sqlite3_bind_null(statement, static_cast<int>(i + 1));
        }
      }
      if (sqlite3_step(statement) != SQLITE_DONE) {
        const std::string why = path_ + ": " + sqlite3_errmsg(db_);
        // The extended code tells a duplicate key from other broken constraints, such as NOT NULL.
        const int code = sqlite3_extended_errcode(db_);
        sqlite3_finalize(statement);
        if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) {
          throw DuplicateKey(why);
        }
        throw DatabaseError(why);
      }
      sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
  }

 private:
  // The caller must finalize the statement. Only the first statement in the SQL is compiled.
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw DatabaseError(path_ + ": " + sqlite3_errmsg(db_));
    }
    return statement;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path) {
  return std::make_unique<SqliteDatabase>(path);
}

}  // namespace vexor::records

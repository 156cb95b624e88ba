#include <libpq-fe.h>

#include "Database.h"

namespace vexor::records {
namespace {

// The advisory lock's key: any number, the same for every vexor-records.
constexpr long long kWriterLock = 0x7665786f72;  // "vexor"
// The SQLSTATE of a unique key's violation.
constexpr const char* kUniqueViolation = "23505";

// COPY's text format: a tab between columns, \N for NULL, and the backslash, tab, newline and
// carriage return escaped.
void AppendCopyField(std::string& out, const FieldView& field) {
  if (!field) {
    out += "\\N";
    return;
  }
  const std::string_view text = *field;
  std::size_t from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c != '\\' && c != '\t' && c != '\n' && c != '\r') continue;
    out.append(text, from, at - from);
    from = at + 1;
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += "\\r";
    }
  }
  out.append(text, from);
}

class PostgresDatabase : public Database {
 public:
  explicit PostgresDatabase(const std::string& conninfo)
      : connection_(PQconnectdb(conninfo.c_str())) {
    if (PQstatus(connection_) != CONNECTION_OK) {
      const std::string why = PQerrorMessage(connection_);
      PQfinish(connection_);
      throw DatabaseError("cannot connect to PostgreSQL: " + Trimmed(why));
    }
    Execute("SET client_min_messages = warning");
  }
  ~PostgresDatabase() override { PQfinish(connection_); }

  void Execute(const std::string& sql) override { PQclear(Run(sql, PGRES_COMMAND_OK)); }

  std::vector<Row> Query(const std::string& sql) override {
    PGresult* result = Run(sql, PGRES_TUPLES_OK);
    std::vector<Row> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
      Row row;
      for (int c = 0; c < PQnfields(result); ++c) {
        if (PQgetisnull(result, r, c)) {
          row.emplace_back();
        } else {
          row.emplace_back(PQgetvalue(result, r, c));
        }
      }
      rows.push_back(std::move(row));
    }
    PQclear(result);
    return rows;
  }

  // One lock for every writer of vexor's tables (loaders, migrations), held until the
  // transaction ends; readers are not kept out.
  void Begin() override { Execute("BEGIN"); }
  void LockWriters() override {
    Query("SELECT pg_advisory_xact_lock(" + std::to_string(kWriterLock) + ")");
  }
  void Commit() override { Execute("COMMIT"); }
  void Rollback() override { Execute("ROLLBACK"); }

  void BulkInsert(const std::string& table, const std::vector<std::string>& columns,
                  const std::vector<FieldView>& fields) override {
    PQclear(Run("COPY " + table + " (" + JoinColumns(columns) + ") FROM STDIN", PGRES_COPY_IN));
    std::string buffer;
    buffer.reserve((1 << 20) + 4096);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      AppendCopyField(buffer, fields[i]);
      if ((i + 1) % columns.size()) {
        buffer += '\t';
        continue;
      }
      buffer += '\n';
      if (buffer.size() > (1 << 20)) Send(buffer);
    }
    Send(buffer);
    if (PQputCopyEnd(connection_, nullptr) != 1) Fail("COPY");
    PGresult* result = PQgetResult(connection_);
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    const std::string why = PQresultErrorMessage(result);
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const bool duplicate = state && std::string(state) == kUniqueViolation;
    PQclear(result);
    while ((result = PQgetResult(connection_)) != nullptr) PQclear(result);
    if (duplicate) throw DuplicateKey("PostgreSQL: " + Trimmed(why));
    if (!ok) throw DatabaseError("PostgreSQL: " + Trimmed(why));
  }

 private:
  static std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  [[noreturn]] void Fail(const std::string& what) {
    throw DatabaseError("PostgreSQL: " + what + ": " + Trimmed(PQerrorMessage(connection_)));
  }

  void Send(std::string& buffer) {
    if (buffer.empty()) return;
    if (PQputCopyData(connection_, buffer.data(), static_cast<int>(buffer.size())) != 1) {
      Fail("COPY");
    }
    buffer.clear();
  }

  PGresult* Run(const std::string& sql, ExecStatusType expected) {
    PGresult* result = PQexec(connection_, sql.c_str());
    if (PQresultStatus(result) != expected) {
      const std::string why = PQresultErrorMessage(result);
      PQclear(result);
      throw DatabaseError("PostgreSQL: " +
                          Trimmed(why.empty() ? PQerrorMessage(connection_) : why));
    }
    return result;
  }

  PGconn* connection_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& conninfo) {
  return std::make_unique<PostgresDatabase>(conninfo);
}

}  // namespace vexor::records

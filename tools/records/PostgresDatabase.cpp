#include <libpq-fe.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <map>
#include <string_view>

#include "Database.h"

namespace vexor::records {
namespace {

// The advisory lock's key: any number, the same for every vexor-records.
constexpr long long kWriterLock = 0x7665786f72;  // "vexor"
// The SQLSTATE of a unique key's violation.
constexpr const char* kUniqueViolation = "23505";

// A column's type as COPY's binary format writes it. The loader's tables hold only these.
enum class ColumnType { kText, kInteger, kBigint, kDouble };

ColumnType ColumnTypeNamed(const std::string& table, const std::string& column,
                           const std::string& type) {
  if (type == "text") return ColumnType::kText;
  if (type == "integer") return ColumnType::kInteger;
  if (type == "bigint") return ColumnType::kBigint;
  if (type == "double precision") return ColumnType::kDouble;
  throw DatabaseError("PostgreSQL: cannot load " + table + "." + column + " of type " + type);
}

template <typename Number>
void AppendBigEndian(std::string& out, Number number) {
  for (int shift = 8 * (static_cast<int>(sizeof number) - 1); shift >= 0; shift -= 8) {
    out += static_cast<char>((number >> shift) & 0xff);
  }
}

template <typename Number>
Number ParsedNumber(std::string_view text, const std::string& column) {
  Number number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw DatabaseError("PostgreSQL: " + column + ": \"" + std::string(text) +
                        "\" is not a number of its type");
  }
  return number;
}

// One field in COPY's binary format: its length, then its value; a length of -1 for NULL. The
// server then reads each value whole instead of scanning every byte of the line for tabs and
// escapes, which was a third of its time for a record.
void AppendBinaryField(std::string& out, const FieldView& field, ColumnType type,
                       const std::string& column) {
  if (!field) {
    AppendBigEndian(out, std::int32_t{-1});
    return;
  }
  switch (type) {
    case ColumnType::kText:
      AppendBigEndian(out, static_cast<std::int32_t>(field->size()));
      out += *field;
      return;
    case ColumnType::kInteger:
      AppendBigEndian(out, std::int32_t{4});
      AppendBigEndian(out, ParsedNumber<std::int32_t>(*field, column));
      return;
    case ColumnType::kBigint:
      AppendBigEndian(out, std::int32_t{8});
      AppendBigEndian(out, ParsedNumber<std::int64_t>(*field, column));
      return;
    case ColumnType::kDouble:
      AppendBigEndian(out, std::int32_t{8});
      AppendBigEndian(out, std::bit_cast<std::uint64_t>(ParsedNumber<double>(*field, column)));
      return;
  }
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
    const std::vector<ColumnType> types = ColumnTypes(table, columns);
    PQclear(Run("COPY " + table + " (" + JoinColumns(columns) + ") FROM STDIN (FORMAT binary)",
                PGRES_COPY_IN));
    std::string buffer;
    buffer.reserve((1 << 20) + 4096);
    buffer.append("PGCOPY\n\377\r\n\0", 11);
    AppendBigEndian(buffer, std::int32_t{0});  // flags
    AppendBigEndian(buffer, std::int32_t{0});  // no header extension
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::size_t column = i % columns.size();
      if (column == 0) AppendBigEndian(buffer, static_cast<std::int16_t>(columns.size()));
      AppendBinaryField(buffer, fields[i], types[column], columns[column]);
      if (buffer.size() > (1 << 20)) Send(buffer);
    }
    AppendBigEndian(buffer, std::int16_t{-1});
    Send(buffer);
    if (PQputCopyEnd(connection_, nullptr) != 1) Fail("COPY");
    PGresult* result = PQgetResult(connection_);
    // The rest of the answer is read first: the connection then takes the next statement.
    for (PGresult* more; (more = PQgetResult(connection_)) != nullptr;) PQclear(more);
    if (PQresultStatus(result) != PGRES_COMMAND_OK) ThrowError(result);
    PQclear(result);
  }

 private:
  static std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  // Throws the failed result's error, DuplicateKey for a key the table holds already, and
  // frees the result.
  [[noreturn]] void ThrowError(PGresult* result) {
    const std::string why = PQresultErrorMessage(result);
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    const bool duplicate = state && std::string_view(state) == kUniqueViolation;
    PQclear(result);
    const std::string text =
        "PostgreSQL: " + Trimmed(why.empty() ? PQerrorMessage(connection_) : why);
    if (duplicate) throw DuplicateKey(text);
    throw DatabaseError(text);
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
    if (PQresultStatus(result) != expected) ThrowError(result);
    return result;
  }

  // The types of the columns named, in their order; asked once a table (the temporary tables
  // the loader makes are made alike each time).
  const std::vector<ColumnType>& ColumnTypes(const std::string& table,
                                             const std::vector<std::string>& columns) {
    const std::string key = table + "(" + JoinColumns(columns) + ")";
    if (const auto known = columnTypes_.find(key); known != columnTypes_.end()) {
      return known->second;
    }
    std::map<std::string, std::string> typeOf;
    for (const Row& row : Query("SELECT attname, format_type(atttypid, NULL) FROM pg_attribute "
                                "WHERE attrelid = '" + table + "'::regclass AND attnum > 0 "
                                "AND NOT attisdropped")) {
      typeOf[row.at(0).value_or("")] = row.at(1).value_or("");
    }
    std::vector<ColumnType> types;
    for (const std::string& column : columns) {
      types.push_back(ColumnTypeNamed(table, column, typeOf[column]));
    }
    return columnTypes_.emplace(key, std::move(types)).first->second;
  }

  PGconn* connection_;
  std::map<std::string, std::vector<ColumnType>> columnTypes_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& conninfo) {
  return std::make_unique<PostgresDatabase>(conninfo);
}

}  // namespace vexor::records

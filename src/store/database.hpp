// The database handle: one SQLite file in WAL mode, one connection per thread, statements always bound.
#pragma once

#include <sqlite3.h>

#include <boost/system/result.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/value.hpp"

namespace grade::store {

// Errors of the store carry SQLite's own text.
struct DbError {
  DbError() = default;
  // Not an aggregate: a lone integer must never read as an error (results of integers stay unambiguous).
  DbError(int code, std::string message) : code(code), message(std::move(message)) {}

  int code = SQLITE_ERROR;
  std::string message;
};
template <class T>
using DbResult = boost::system::result<T, DbError>;

// The error of a single-record lookup that matched no live row.
DbError NotFoundError();
bool IsNotFound(const DbError& error);

// One open connection; closed on destruction.
class Connection {
 public:
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* Raw() const { return db_; }
  // Runs statements without results (no parameters).
  DbResult<void> Exec(std::string_view sql);
  DbError LastError() const;
  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

 private:
  friend class Statement;
  struct CachedStatement {
    sqlite3_stmt* stmt = nullptr;
    bool lent = false;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // Statements prepared once per connection and lent to one Statement at a time.
  CachedStatement* Cached(std::string_view sql);

  friend class Database;
  sqlite3* db_;
  std::uint64_t refusal_seen_ = 0;  // the write refusal this connection was last set to
  std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> cache_;
};

// A prepared statement. Statements come from the connection's cache (prepared once, persistent) and are
// reset and unbound when this guard ends, on every exit path; a text already lent out (a nested use)
// gets a private statement that is finalized instead.
class Statement {
 public:
  Statement(Connection& conn, std::string_view sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  bool Ok() const { return stmt_ != nullptr; }
  const DbError& PrepareError() const { return error_; }
  sqlite3_stmt* Raw() const { return stmt_; }

  void Bind(int index, std::string_view text);
  void Bind(int index, const std::string& text) { Bind(index, std::string_view(text)); }
  void Bind(int index, const char* text) { Bind(index, std::string_view(text)); }
  void Bind(int index, std::int64_t value);
  void Bind(int index, double value);
  void Bind(int index, const Value& value);
  void BindNull(int index);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Ready to run again: rewound, bindings cleared.
  void Reset();
  DbError Error() const;

  int Type(int col) const { return sqlite3_column_type(stmt_, col); }
  bool IsNull(int col) const { return Type(col) == SQLITE_NULL; }
  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  double Real(int col) const { return sqlite3_column_double(stmt_, col); }
  // Column text; a REAL renders canonically (85.0 reads "85", 85.50 reads "85.5").
  std::string Text(int col) const;

 private:
  Connection& conn_;
  sqlite3_stmt* stmt_ = nullptr;
  Connection::CachedStatement* cached_ = nullptr;
  DbError error_;
};

// A write transaction on one connection: BEGIN IMMEDIATE, or a savepoint when the connection is already
// inside a transaction, so that operations nest. Rolled back on destruction unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  bool Ok() const { return !begin_error_; }
  const DbError& BeginError() const { return *begin_error_; }
  DbResult<void> Commit();

 private:
  Connection& conn_;
  bool savepoint_ = false;
  bool open_ = false;
  std::optional<DbError> begin_error_;
};

// The shared handle: safe for concurrent use, each thread on its own connection to the one file.
class Database {
 public:
  static DbResult<std::unique_ptr<Database>> Open(const std::filesystem::path& file);
  ~Database();

  // This thread's connection, opened on first use.
  DbResult<Connection*> Conn();
  const std::filesystem::path& File() const { return file_; }

 private:
  explicit Database(std::filesystem::path file) : file_(std::move(file)) {}
  DbResult<std::unique_ptr<Connection>> OpenConnection() const;

  std::filesystem::path file_;
  std::uint64_t serial_ = 0;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> connections_;  // owned here so they close with the handle
};

// The process's handle; null when the template could not be copied at start.
Database* GradeDB();
void SetGradeDB(std::unique_ptr<Database> db);
// Error of every operation when there is no handle.
DbError NoDatabaseError();
// This thread's connection of the process's handle, or the no-database error.
DbResult<Connection*> CurrentConnection();

// Current Unix time in whole seconds.
std::int64_t Now();

}  // namespace grade::store

// The database handle: one SQLite file in WAL mode, one connection per thread, statements always bound.
#pragma once

#include <sqlite3.h>

#include <boost/system/result.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace grade::store {

// Errors of the store carry SQLite's own text.
struct DbError {
  int code = SQLITE_ERROR;
  std::string message;
};
template <class T>
using DbResult = boost::system::result<T, DbError>;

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

 private:
  sqlite3* db_;
};

// A prepared statement; finalized on destruction.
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
  void Bind(int index, std::int64_t value);
  void Bind(int index, double value);
  void BindNull(int index);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  DbError Error() const;

  bool IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
  // Column text; a REAL renders canonically (85.0 reads "85", 85.50 reads "85.5").
  std::string Text(int col) const;

 private:
  Connection& conn_;
  sqlite3_stmt* stmt_ = nullptr;
  DbError error_;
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

}  // namespace grade::store

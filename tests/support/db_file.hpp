// Reads a database file with the SQLite C API alone, as an outside checker would: no store layer, no
// process-wide handle, so it can look at a file another process writes (or left behind when killed).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace grade::test {

class DbFile {
 public:
  using Row = std::vector<std::optional<std::string>>;  // NULL: no value

  // Opens read-write (a reader of a WAL file takes part in its index); throws when it cannot.
  explicit DbFile(const std::filesystem::path& file);
  ~DbFile();
  DbFile(const DbFile&) = delete;
  DbFile& operator=(const DbFile&) = delete;

  // Every row of a statement, columns as text; throws on an error, naming the statement.
  std::vector<Row> Query(const std::string& sql);
  // The single value of a one-row, one-column query ("" for NULL).
  std::string Value(const std::string& sql);
  // PRAGMA integrity_check's rows joined by new lines: "ok" for a sound file.
  std::string IntegrityCheck();

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace grade::test

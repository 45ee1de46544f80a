/*
 * Runs SQL on a SQLite file through a connection owned by the object and returns the results as
 * text. Value and IntegrityCheck both build on Query, which turns SQLite errors into exceptions.
 */
#include "support/db_file.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace grade::test {

DbFile::DbFile(const std::filesystem::path& file) {
  // Without the create flag a missing file is an error, not a new empty database.
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // SQLite can hand back a handle even when opening fails, and the destructor does not run after
    // a throwing constructor.
    sqlite3_close_v2(db_);
    throw std::runtime_error("open " + file.string() + ": " + error);
  }
  // Waits up to ten seconds for a lock that another process holds before reporting busy.
  sqlite3_busy_timeout(db_, 10000);
}

DbFile::~DbFile() { sqlite3_close_v2(db_); }

std::vector<DbFile::Row> DbFile::Query(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  std::vector<Row> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    Row row;
    for (int col = 0, n = sqlite3_column_count(stmt); col < n; ++col) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
      // The byte count is asked for after the text, so it measures the converted form and keeps
      // embedded zero bytes.
      if (text) row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, col))));
      else row.emplace_back(std::nullopt);
    }
    rows.push_back(std::move(row));
  }
  // The message is copied before finalizing, and the statement finalized before throwing, so
  // neither is lost or leaked.
  std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + error);
  return rows;
}

std::string DbFile::Value(const std::string& sql) {
  auto rows = Query(sql);
  if (rows.size() != 1 || rows[0].size() != 1) throw std::runtime_error(sql + ": not one value");
  return rows[0][0].value_or("");
}

std::string DbFile::IntegrityCheck() {
  std::string out;
  for (const auto& row : Query("PRAGMA integrity_check")) {
    if (!out.empty()) out += '\n';
    out += row.at(0).value_or("");
  }
  return out;
}

}  // namespace grade::test

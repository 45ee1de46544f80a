#include "standby/apply.hpp"

#include <vector>

#include "store/commit_generation.hpp"

namespace grade::standby {

namespace {

int OnConflict(void*, int conflict, sqlite3_changeset_iter*) {
  switch (conflict) {
    case SQLITE_CHANGESET_DATA:      // the row differs from the change's old values: take the new ones
    case SQLITE_CHANGESET_CONFLICT:  // the inserted key exists already
      return SQLITE_CHANGESET_REPLACE;
    default:  // a row already gone, a constraint: the state the copy holds wins
      return SQLITE_CHANGESET_OMIT;
  }
}

}  // namespace

Applier::Applier(const std::filesystem::path& file) : file_(file) {}

Applier::~Applier() {
  if (db_) sqlite3_close_v2(db_);
}

boost::system::result<sqlite3*, std::string> Applier::Db() {
  if (db_) return db_;
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(file_.string().c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string error = raw ? sqlite3_errmsg(raw) : "cannot open";
    sqlite3_close_v2(raw);
    return "打开数据库失败: " + error;
  }
  sqlite3_busy_timeout(raw, 5000);
  // NORMAL: each change is applied whole or not at all, but not each on disk before the next: a standby
  // that loses its power copies again at its restart anyway, and the first commit after a promotion
  // (FULL, on the server's own connections) puts every change before it on disk.
  for (auto pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=OFF"})
    sqlite3_exec(raw, pragma, nullptr, nullptr, nullptr);
  db_ = raw;
  return db_;
}

boost::system::result<void, std::string> Applier::Apply(std::string_view changeset) {
  if (changeset.empty()) return {};
  auto db = Db();
  if (!db) return db.error();
  const int rc = sqlite3changeset_apply(*db, static_cast<int>(changeset.size()), const_cast<char*>(changeset.data()),
                                        nullptr, OnConflict, nullptr);
  if (rc != SQLITE_OK) return "应用变更失败: " + std::string(sqlite3_errmsg(*db));
  store::NoteCommitted();  // what the server keeps from the database is stale now
  return {};
}

boost::system::result<void, std::string> Applier::Replace(const std::filesystem::path& copy) {
  auto db = Db();
  if (!db) return db.error();
  sqlite3* source = nullptr;
  if (sqlite3_open_v2(copy.string().c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(source);
    return std::string("副本无法打开");
  }
  sqlite3_backup* backup = sqlite3_backup_init(*db, "main", source, "main");
  std::string failed;
  if (!backup) {
    failed = sqlite3_errmsg(*db);
  } else {
    const int rc = sqlite3_backup_step(backup, -1);
    if (rc != SQLITE_DONE) failed = sqlite3_errstr(rc);
    sqlite3_backup_finish(backup);
  }
  sqlite3_close_v2(source);
  store::NoteCommitted();
  if (!failed.empty()) return "替换数据库失败: " + failed;
  return {};
}

std::vector<std::string> Applier::UploadPaths() {
  std::vector<std::string> paths;
  auto db = Db();
  if (!db) return paths;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(*db, "SELECT path FROM kt_ev_upload WHERE delete_time IS NULL", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      if (auto* text = sqlite3_column_text(st, 0)) paths.emplace_back(reinterpret_cast<const char*>(text));
    }
  }
  sqlite3_finalize(st);
  return paths;
}

}  // namespace grade::standby

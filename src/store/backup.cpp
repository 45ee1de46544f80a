#include "store/backup.hpp"

#include <atomic>
#include <memory>
#include <system_error>

#include "store/commit_generation.hpp"
#include "store/migrations.hpp"

namespace grade::store {

namespace {

std::atomic<std::int64_t> g_last_score_write{0};

struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;

boost::system::result<Handle, std::string> OpenFile(const std::filesystem::path& file, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.string().c_str(), &raw, flags, nullptr);
  Handle db(raw);
  if (rc != SQLITE_OK) return std::string(raw ? sqlite3_errmsg(raw) : "cannot open");
  sqlite3_busy_timeout(raw, 5000);
  return db;
}

// Copies every page of from's main database into to's, in one step.
boost::system::result<void, std::string> CopyPages(sqlite3* to, sqlite3* from) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (!backup) return std::string(sqlite3_errmsg(to));
  const int rc = sqlite3_backup_step(backup, -1);
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) return std::string(sqlite3_errstr(rc));
  return {};
}

// The first column of the first row of a query, as text.
std::string FirstText(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    if (auto* value = sqlite3_column_text(st, 0)) text = reinterpret_cast<const char*>(value);
  }
  sqlite3_finalize(st);
  return text;
}

}  // namespace

boost::system::result<void, std::string> BackupTo(const std::filesystem::path& file) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error().message;
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  auto target = OpenFile(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!target) return "备份失败: " + target.error();
  // The source is read in one read transaction: the copy is the database at that moment.
  if (auto copied = CopyPages(target->get(), (*conn)->Raw()); !copied) {
    target->reset();
    std::filesystem::remove(file, ignored);
    return "备份失败: " + copied.error();
  }
  return {};
}

boost::system::result<void, std::string> PrepareRestore(const std::filesystem::path& file) {
  auto db = OpenFile(file, SQLITE_OPEN_READWRITE);
  if (!db) return "不是可用的数据库文件";
  // A file that is not a database fails here, at its first read.
  if (FirstText(db->get(), "PRAGMA integrity_check") != "ok") return "数据库文件已损坏或不是数据库文件";
  for (const char* table : {"kt_active", "kt_ev_grade", "kt_ev_grade_log", "kt_ev_grade_setting"}) {
    const std::string sql = std::string("SELECT name FROM sqlite_master WHERE type = 'table' AND name = '") + table + "'";
    if (FirstText(db->get(), sql.c_str()) != table) return "不是本系统的数据库（缺少表 " + std::string(table) + "）";
  }
  Connection conn(db->release());
  auto migrated = Migrate(conn);
  if (!migrated) return migrated.error();
  // The columns start-up adds to every database.
  (void)conn.Exec("ALTER TABLE kt_ev_grade_setting ADD COLUMN pc Text default''");
  (void)conn.Exec("ALTER TABLE kt_ev_grade_setting ADD COLUMN h5 Text default''");
  return {};
}

boost::system::result<void, std::string> RestoreFrom(const std::filesystem::path& file) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error().message;
  auto source = OpenFile(file, SQLITE_OPEN_READONLY);
  if (!source) return "恢复失败: " + source.error();
  auto copied = CopyPages((*conn)->Raw(), source->get());
  // A page copy commits outside any statement, unseen by the commit hook: what was kept from the
  // database before is void now (after a failed copy too, which costs only a re-read).
  NoteCommitted();
  if (!copied) return "恢复失败: " + copied.error();
  return {};
}

std::int64_t LastScoreWrite() { return g_last_score_write.load(std::memory_order_relaxed); }
void NoteScoreWrite() { g_last_score_write.store(Now(), std::memory_order_relaxed); }

}  // namespace grade::store

#include "store/backup.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "host/settings.hpp"
#include "store/commit_generation.hpp"
#include "store/migrations.hpp"
#include "store/table.hpp"

namespace grade::store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTables =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name";
constexpr std::string_view kIsTable = "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?";
constexpr std::string_view kColumns = "SELECT name FROM pragma_table_info(?) ORDER BY cid";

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

// The first column of every row of a query with at most one parameter, as texts.
std::vector<std::string> Texts(Connection& conn, std::string_view sql, std::string_view parameter = {}) {
  std::vector<std::string> texts;
  Statement st(conn, sql);
  if (!st.Ok()) return texts;
  if (sqlite3_bind_parameter_count(st.Raw()) > 0) st.Bind(1, parameter);
  while (st.Step() == SQLITE_ROW) texts.push_back(st.Text(0));
  return texts;
}

// An offered file's schema is not ours: on the connection that reads it no trigger fires, no view
// expands, no function with side effects runs from it, and the schema is never written directly.
void Distrust(sqlite3* db) {
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
}

std::string JoinedQuoted(const std::vector<std::string>& names, std::string_view prefix = {}) {
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ",";
    joined += std::string(prefix) + detail::Quote(name);
  }
  return joined;
}

// Copies the named columns of every row of one table, value by value as stored (each bound).
boost::system::result<void, std::string> CopyRows(Connection& from, Connection& to, const std::string& table,
                                                  const std::vector<std::string>& columns) {
  const std::string list = JoinedQuoted(columns);
  Statement read(from, "SELECT " + list + " FROM " + detail::Quote(table));
  if (!read.Ok()) return "数据库文件读取失败（表 " + table + "）: " + read.PrepareError().message;
  std::string places;
  for (std::size_t i = 0; i < columns.size(); ++i) places += i ? ",?" : "?";
  Statement write(to, "INSERT INTO " + detail::Quote(table) + " (" + list + ") VALUES (" + places + ")");
  if (!write.Ok()) return "恢复失败: " + write.PrepareError().message;
  int rc;
  while ((rc = read.Step()) == SQLITE_ROW) {
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
      sqlite3_bind_value(write.Raw(), i + 1, sqlite3_column_value(read.Raw(), i));
    if (write.Step() != SQLITE_DONE) return "数据库的表 " + table + " 有无法恢复的行: " + write.Error().message;
    write.Reset();
  }
  if (rc != SQLITE_DONE) return "数据库文件读取失败（表 " + table + "）: " + read.Error().message;
  return {};
}

// Into the prepared database (main, with the live one attached as "live"): the live trail's rows from the
// prepared trail's newest time on that the prepared trail lacks, in their order, the live sign-outs, then
// `restored`.
boost::system::result<void, std::string> CarryTrail(Connection& prepared, const GradeAudit& restored) {
  const auto& columns = Table<GradeAudit>::Columns();
  std::vector<std::string> carried;
  std::string same;
  for (const auto& column : columns) {
    if (column == "id") continue;
    carried.push_back(column);
    same += " AND m." + detail::Quote(column) + " IS l." + detail::Quote(column);
  }
  // Not BEGIN IMMEDIATE: that would ask for the live database's write lock, which the restore holds.
  if (auto begun = prepared.Exec("BEGIN"); !begun) return begun.error().message;
  struct RollBackUnlessDone {
    Connection& conn;
    bool done = false;
    ~RollBackUnlessDone() {
      if (!done) (void)conn.Exec("ROLLBACK");
    }
  } transaction{prepared};
  Statement newest(prepared, "SELECT max(create_time) FROM main.kt_ev_grade_audit");
  if (!newest.Ok() || newest.Step() != SQLITE_ROW) return "读取审计记录失败: " + prepared.LastError().message;
  const bool any = !newest.IsNull(0);
  const std::int64_t since = newest.Int(0);
  newest.Reset();
  Statement carry(prepared, "INSERT INTO main.kt_ev_grade_audit (" + JoinedQuoted(carried) + ") SELECT " +
                                JoinedQuoted(carried, "l.") +
                                " FROM live.kt_ev_grade_audit AS l WHERE (?1 = 0 OR l.create_time >= ?2) AND NOT "
                                "EXISTS (SELECT 1 FROM main.kt_ev_grade_audit AS m WHERE m.create_time = l.create_time" +
                                same + ") ORDER BY l.id");
  if (!carry.Ok()) return "保留审计记录失败: " + carry.PrepareError().message;
  carry.Bind(1, std::int64_t{any});
  carry.Bind(2, since);
  if (auto done = detail::RunToEnd(carry); !done) return "保留审计记录失败: " + done.error().message;
  // Sign-outs are the live server's, not the copy's: a session signed out before the restore must stay out.
  if (auto kept = prepared.Exec("INSERT OR IGNORE INTO main.kt_ev_signed_out (sid, expire_time) "
                                "SELECT sid, expire_time FROM live.kt_ev_signed_out");
      !kept)
    return "保留登出记录失败: " + kept.error().message;
  if (auto appended = AppendAudit(prepared, restored); !appended) return "写入审计记录失败: " + appended.error().message;
  if (auto committed = prepared.Exec("COMMIT"); !committed) return "写入审计记录失败: " + committed.error().message;
  transaction.done = true;
  return {};
}

}  // namespace

boost::system::result<void, std::string> BackupTo(const std::filesystem::path& file) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error().message;
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  auto target = OpenFile(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!target) return "备份失败: " + target.error();
  // A copy of the database is as private as the database.
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ignored);
  // The source is read in one read transaction: the copy is the database at that moment.
  if (auto copied = CopyPages(target->get(), (*conn)->Raw()); !copied) {
    target->reset();
    std::filesystem::remove(file, ignored);
    return "备份失败: " + copied.error();
  }
  return {};
}

boost::system::result<void, std::string> PrepareRestore(const fs::path& offered, const fs::path& template_file,
                                                        const fs::path& fresh) {
  auto opened = OpenFile(offered, SQLITE_OPEN_READWRITE);
  if (!opened) return "不是可用的数据库文件";
  Distrust(opened->get());
  // A file that is not a database fails here, at its first read.
  if (FirstText(opened->get(), "PRAGMA integrity_check") != "ok") return "数据库文件已损坏或不是数据库文件";
  Connection source(opened->release());
  for (const char* table : {"kt_active", "kt_ev_grade", "kt_ev_grade_log", "kt_ev_grade_setting"}) {
    if (Texts(source, kIsTable, table).empty()) return "不是本系统的数据库（缺少表 " + std::string(table) + "）";
  }
  auto migrated = Migrate(source);
  if (!migrated) return migrated.error();
  if (auto added = AddStyleSheetColumns(source); !added) return "恢复失败: " + added.error().message;

  std::error_code ec;
  fs::remove(fresh, ec);
  fs::copy_file(template_file, fresh, ec);
  if (ec) return "恢复失败：模板数据库不可用（" + ec.message() + "）";
  auto made = OpenFile(fresh, SQLITE_OPEN_READWRITE);
  if (!made) return "恢复失败: " + made.error();
  Connection target(made->release());
  if (auto added = AddStyleSheetColumns(target); !added) return "恢复失败: " + added.error().message;
  Transaction transaction(target);
  if (!transaction.Ok()) return "恢复失败: " + transaction.BeginError().message;
  for (const auto& table : Texts(target, kTables)) {
    if (Texts(source, kIsTable, table).empty()) return "数据库不完整，未恢复：缺少表 " + table;
    const auto columns = Texts(target, kColumns, table);
    const auto offered_columns = Texts(source, kColumns, table);
    for (const auto& column : columns) {
      if (std::find(offered_columns.begin(), offered_columns.end(), column) == offered_columns.end())
        return "数据库不完整，未恢复：表 " + table + " 缺少列 " + column;
    }
    if (auto copied = CopyRows(source, target, table, columns); !copied) return copied.error();
  }
  if (auto committed = transaction.Commit(); !committed) return "恢复失败: " + committed.error().message;
  return {};
}

boost::system::result<void, std::string> RestoreFrom(const fs::path& fresh, const GradeAudit& restored) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error().message;
  sqlite3* live = (*conn)->Raw();
  auto opened = OpenFile(fresh, SQLITE_OPEN_READWRITE);
  if (!opened) return "恢复失败: " + opened.error();
  Connection prepared(opened->release());
  {
    Statement attach(prepared, "ATTACH DATABASE ? AS live");
    if (!attach.Ok()) return "恢复失败: " + attach.PrepareError().message;
    attach.Bind(1, sqlite3_db_filename(live, "main"));
    if (auto attached = detail::RunToEnd(attach); !attached) return "恢复失败: " + attached.error().message;
  }
  sqlite3_backup* backup = sqlite3_backup_init(live, "main", prepared.Raw(), "main");
  if (!backup) return "恢复失败: " + std::string(sqlite3_errmsg(live));
  // Copying no page yet takes the live database's write lock, held until the copy is in: from here no
  // writer commits, so the trail read next is the last word.
  int rc = sqlite3_backup_step(backup, 0);
  std::string failed;
  if (rc != SQLITE_OK) failed = sqlite3_errstr(rc);
  else if (auto carried = CarryTrail(prepared, restored); !carried) failed = carried.error();
  else if (rc = sqlite3_backup_step(backup, -1); rc != SQLITE_DONE) failed = sqlite3_errstr(rc);
  // An unfinished copy is rolled back here.
  sqlite3_backup_finish(backup);
  // A page copy commits outside any statement, unseen by the commit hook: what was kept from the
  // database before is void now (after a failed copy too, which costs only a re-read).
  NoteCommitted();
  if (!failed.empty()) return "恢复失败: " + failed;
  return {};
}

std::int64_t LastScoreWrite() { return g_last_score_write.load(std::memory_order_relaxed); }
void NoteScoreWrite() { g_last_score_write.store(Now(), std::memory_order_relaxed); }

namespace {

constexpr std::size_t kKeepNewest = 20;
constexpr int kKeepDays = 14;
constexpr std::int64_t kPeriodSeconds = 5 * 60;

std::mutex g_backup_mutex;
std::atomic<std::int64_t> g_last_periodic{0};

// Keeps the newest kKeepNewest, and the newest of each of the last kKeepDays days; removes the rest.
void Rotate() {
  const auto now = std::time(nullptr);
  std::map<std::string, bool> day_kept;
  std::size_t n = 0;
  for (const auto& entry : ListBackups()) {
    const std::string day = LocalStamp(static_cast<std::time_t>(entry.time), "%Y%m%d");
    const bool recent_day = now - entry.time < static_cast<std::int64_t>(kKeepDays) * 24 * 3600;
    bool keep = n++ < kKeepNewest;
    if (recent_day && !day_kept[day]) keep = day_kept[day] = true;
    if (!keep) {
      std::error_code ignored;
      fs::remove(BackupDir() / entry.name, ignored);
    }
  }
}

}  // namespace

fs::path BackupDir() { return DataDir() / "backup"; }

std::string LocalStamp(std::time_t t, const char* format) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

std::vector<BackupEntry> ListBackups() {
  std::vector<BackupEntry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(BackupDir(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (!it->is_regular_file(ec) || !name.ends_with(".db") || name.starts_with(".")) continue;
    BackupEntry entry{name, it->file_size(ec), 0};
    auto written = fs::last_write_time(it->path(), ec);
    entry.time = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::file_clock::to_sys(written).time_since_epoch())
                     .count();
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
    return a.time != b.time ? a.time > b.time : a.name > b.name;
  });
  return entries;
}

std::optional<fs::path> ListedBackup(std::string_view name) {
  for (const auto& entry : ListBackups())
    if (entry.name == name) return BackupDir() / entry.name;
  return std::nullopt;
}

boost::system::result<void, std::string> TakeBackup(std::string_view reason) {
  std::lock_guard lock(g_backup_mutex);
  std::error_code ignored;
  fs::create_directories(BackupDir(), ignored);
  const auto now = std::chrono::system_clock::now();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::string name = LocalStamp(std::chrono::system_clock::to_time_t(now), "%Y%m%d-%H%M%S") + "-" +
                           (millis < 100 ? (millis < 10 ? "00" : "0") : "") + std::to_string(millis) + "-" +
                           std::string(reason) + ".db";
  if (auto done = BackupTo(BackupDir() / name); !done) return done;
  Rotate();
  return {};
}

std::optional<boost::system::result<void, std::string>> TakePeriodicBackup() {
  const auto now = Now();
  const auto last = g_last_periodic.load();
  if (LastScoreWrite() <= last || now - last < kPeriodSeconds) return std::nullopt;
  g_last_periodic = now;
  return TakeBackup("scoring");
}

}  // namespace grade::store

#include "store/database.hpp"

#include "store/commit_generation.hpp"
#include "store/commit_observer.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <unordered_map>

namespace grade::store {

namespace {

std::unique_ptr<Database> g_grade_db;
std::atomic<std::uint64_t> g_next_serial{1};
std::atomic<std::uint64_t> g_commit_generation{1};
std::atomic<std::uint64_t> g_replaced_generation{1};
std::atomic<bool> g_commits_untracked{false};
std::atomic<CommitObserver*> g_observer{nullptr};
std::atomic<std::uint64_t> g_refusal_generation{0};  // odd: writes refused

// SQLite's own automatic checkpoint threshold, kept: the commit hook below takes the place of its hook.
constexpr int kAutoCheckpointFrames = 1000;

// Runs after each write transaction has committed (its write lock released), before the statement that
// committed it returns, so that the new generation is visible before anything the commit releases (a
// score's push) can lead to a read.
int OnCommitted(void*, sqlite3* db, const char* name, int frames) {
  g_commit_generation.fetch_add(1, std::memory_order_acq_rel);
  if (auto* observer = g_observer.load(std::memory_order_acquire)) observer->Committed(db);
  if (frames >= kAutoCheckpointFrames) sqlite3_wal_checkpoint(db, name);
  return SQLITE_OK;
}

int OnCommitting(void* db) {
  if (auto* observer = g_observer.load(std::memory_order_acquire)) observer->Committing(static_cast<sqlite3*>(db));
  return 0;  // never turns the commit into a rollback
}

// Enough for every statement shape the record operations build; past it, statements are not kept.
constexpr std::size_t kStatementCacheLimit = 512;
constexpr int kNotFoundCode = SQLITE_NOTFOUND;
constexpr std::string_view kNotFoundText = "record not found";

}  // namespace

DbError NotFoundError() { return {kNotFoundCode, std::string(kNotFoundText)}; }
bool IsNotFound(const DbError& error) { return error.code == kNotFoundCode && error.message == kNotFoundText; }

Connection::~Connection() {
  if (auto* observer = g_observer.load(std::memory_order_acquire)) observer->Closing(db_);
  for (auto& [sql, entry] : cache_) sqlite3_finalize(entry.stmt);
  sqlite3_close_v2(db_);
}

DbError Connection::LastError() const { return {sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)}; }

DbResult<void> Connection::Exec(std::string_view sql) {
  char* message = nullptr;
  std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    DbError error{sqlite3_extended_errcode(db_), message ? message : "unknown error"};
    sqlite3_free(message);
    return error;
  }
  return {};
}

Connection::CachedStatement* Connection::Cached(std::string_view sql) {
  if (auto it = cache_.find(sql); it != cache_.end()) return &it->second;
  if (cache_.size() >= kStatementCacheLimit) return nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK) {
    return nullptr;  // the caller prepares privately and so reports the error
  }
  return &cache_.emplace(std::string(sql), CachedStatement{stmt, false}).first->second;
}

Statement::Statement(Connection& conn, std::string_view sql) : conn_(conn) {
  if (auto* cached = conn.Cached(sql); cached && !cached->lent) {
    cached->lent = true;
    cached_ = cached;
    stmt_ = cached->stmt;
    return;
  }
  if (sqlite3_prepare_v2(conn.Raw(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    error_ = conn.LastError();
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }
}

Statement::~Statement() {
  if (cached_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    cached_->lent = false;
  } else {
    sqlite3_finalize(stmt_);
  }
}

void Statement::Bind(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
void Statement::Bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
void Statement::Bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
void Statement::BindNull(int index) { sqlite3_bind_null(stmt_, index); }
void Statement::Bind(int index, const Value& value) {
  if (auto* text = value.Text()) return Bind(index, std::string_view(*text));
  if (auto* integer = value.Int()) return Bind(index, *integer);
  if (auto* real = value.Real()) return Bind(index, *real);
  BindNull(index);
}

int Statement::Step() { return sqlite3_step(stmt_); }

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

DbError Statement::Error() const { return conn_.LastError(); }

std::string Statement::Text(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_FLOAT) {
    double v = sqlite3_column_double(stmt_, col);
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
      return std::to_string(static_cast<long long>(v));
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, ec == std::errc() ? end : buf);
  }
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  return text ? std::string(text, sqlite3_column_bytes(stmt_, col)) : std::string();
}

namespace {

// One statement without parameters or rows, prepared once: transaction control runs several times for
// every score.
DbResult<void> RunPrepared(Connection& conn, std::string_view sql) {
  Statement st(conn, sql);
  if (!st.Ok()) return st.PrepareError();
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return st.Error();
  return {};
}

}  // namespace

Transaction::Transaction(Connection& conn) : conn_(conn), savepoint_(conn.InTransaction()) {
  auto begun = RunPrepared(conn_, savepoint_ ? "SAVEPOINT grade_sp" : "BEGIN IMMEDIATE");
  if (!begun) begin_error_ = begun.error();
  open_ = begun.has_value();
}

Transaction::~Transaction() {
  if (!open_) return;
  if (savepoint_) {
    (void)RunPrepared(conn_, "ROLLBACK TO grade_sp");
    (void)RunPrepared(conn_, "RELEASE grade_sp");
  } else {
    (void)RunPrepared(conn_, "ROLLBACK");
  }
}

DbResult<void> Transaction::Commit() {
  if (!open_) return begin_error_ ? *begin_error_ : DbError{SQLITE_MISUSE, "transaction is not open"};
  auto done = RunPrepared(conn_, savepoint_ ? "RELEASE grade_sp" : "COMMIT");
  if (done) open_ = false;  // a failed COMMIT leaves the transaction open for the rollback
  return done;
}

DbResult<std::unique_ptr<Database>> Database::Open(const std::filesystem::path& file) {
  std::unique_ptr<Database> db(new Database(file));
  db->serial_ = g_next_serial++;
  // Opening the first connection is the connection check.
  auto conn = db->Conn();
  if (!conn) return conn.error();
  return db;
}

Database::~Database() = default;

DbResult<std::unique_ptr<Connection>> Database::OpenConnection() const {
  // By default SQLite counts every allocation under one process-wide mutex; nothing here reads the counts.
  // Only possible before SQLite initialises itself, which the first open does.
  [[maybe_unused]] static const int uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(file_.string().c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  auto conn = std::make_unique<Connection>(raw);
  if (rc != SQLITE_OK) return conn->LastError();
  sqlite3_busy_timeout(raw, 5000);
  // FULL: a score is on disk before its push goes out.
  for (auto pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=OFF"}) {
    if (auto r = conn->Exec(pragma); !r) return r.error();
  }
  // The hook runs on every commit in WAL mode only: a file that cannot be in WAL mode (no shared memory
  // where it lies) leaves the generation untracked, and nothing may be kept by it.
  sqlite3_wal_hook(raw, OnCommitted, nullptr);
  sqlite3_commit_hook(raw, OnCommitting, raw);
  if (auto* observer = g_observer.load(std::memory_order_acquire)) observer->Opened(raw);
  {
    Statement mode(*conn, "PRAGMA journal_mode");
    if (!mode.Ok() || mode.Step() != SQLITE_ROW || mode.Text(0) != "wal")
      g_commits_untracked.store(true, std::memory_order_release);
  }
  return conn;
}

DbResult<Connection*> Database::Conn() {
  // Keyed by serial so a thread never reuses a connection of a handle that was replaced (tests do that).
  thread_local std::unordered_map<std::uint64_t, Connection*> mine;
  Connection* found = nullptr;
  if (auto it = mine.find(serial_); it != mine.end()) {
    found = it->second;
  } else {
    auto conn = OpenConnection();
    if (!conn) return conn.error();
    std::lock_guard lock(mutex_);
    connections_.push_back(std::move(*conn));
    found = mine[serial_] = connections_.back().get();
  }
  // Refusal is SQLite's own read-only mode, checked as each statement runs (cached statements too).
  if (const auto refusal = g_refusal_generation.load(std::memory_order_acquire); found->refusal_seen_ != refusal) {
    if (found->Exec(refusal % 2 ? "PRAGMA query_only=1" : "PRAGMA query_only=0")) found->refusal_seen_ = refusal;
  }
  return found;
}

Database* GradeDB() { return g_grade_db.get(); }
void SetGradeDB(std::unique_ptr<Database> db) {
  g_grade_db = std::move(db);
  NoteCommitted();  // nothing kept from the handle before belongs to this one
}
DbError NoDatabaseError() { return {SQLITE_CANTOPEN, "database is not open"}; }

DbResult<Connection*> CurrentConnection() {
  auto* db = GradeDB();
  if (!db) return NoDatabaseError();
  return db->Conn();
}

void SetCommitObserver(CommitObserver* observer) { g_observer.store(observer, std::memory_order_release); }

void RefuseWrites(bool refuse) {
  auto current = g_refusal_generation.load(std::memory_order_acquire);
  while ((current % 2 == 1) != refuse &&
         !g_refusal_generation.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel)) {
  }
}
bool WritesRefused() { return g_refusal_generation.load(std::memory_order_acquire) % 2 == 1; }

std::uint64_t CommitGeneration() {
  if (g_commits_untracked.load(std::memory_order_acquire)) return 0;
  return g_commit_generation.load(std::memory_order_acquire);
}
void NoteCommitted() {
  g_replaced_generation.fetch_add(1, std::memory_order_acq_rel);
  g_commit_generation.fetch_add(1, std::memory_order_acq_rel);
  if (auto* observer = g_observer.load(std::memory_order_acquire)) observer->Replaced();
}
std::uint64_t ReplacedGeneration() { return g_replaced_generation.load(std::memory_order_acquire); }

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace grade::store

#include "store/migrations.hpp"

#include <iterator>
#include <string_view>

namespace grade::store {

namespace {

struct Step {
  int version;
  std::string_view sql;
};

// Version 0 is every database made before versions were kept: the tables as they are today, with the
// indexes of the first schema or none of the later ones. Append steps; never change one that shipped.
constexpr Step kSteps[] = {
    {1, R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS kt_ev_grade_log_live_judge ON kt_ev_grade_log (player_id, judges_id) WHERE delete_time IS NULL;
DROP INDEX IF EXISTS kt_ev_grade_log_grade;
CREATE INDEX kt_ev_grade_log_grade ON kt_ev_grade_log (grade_id, player_id, score, delete_time) WHERE delete_time IS NULL;
CREATE INDEX IF NOT EXISTS kt_ev_grade_log_listing ON kt_ev_grade_log (grade_id, delete_time) WHERE delete_time IS NULL;
CREATE INDEX IF NOT EXISTS kt_ev_grade_log_activity ON kt_ev_grade_log (acid, delete_time) WHERE delete_time IS NULL;
CREATE INDEX IF NOT EXISTS kt_ev_grade_log_item_log ON kt_ev_grade_log_item (grade_log_id) WHERE delete_time IS NULL;
CREATE INDEX IF NOT EXISTS kt_ev_grade_log_item_judge ON kt_ev_grade_log_item (player_id, judges_id, delete_time) WHERE delete_time IS NULL;
DROP INDEX IF EXISTS kt_ev_grade_player_grade;
CREATE INDEX kt_ev_grade_player_grade ON kt_ev_grade_player (grade_id, sort, delete_time) WHERE delete_time IS NULL;
)sql"},
    // The ids of typed scores a judge has had applied, kept in the score's own transaction: a resend of
    // the same id is answered with the stored record and changes nothing.
    {2, R"sql(
CREATE TABLE kt_ev_grade_score_id (
  judges_id TEXT NOT NULL,
  score_id TEXT NOT NULL,
  acid TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  player_id TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  PRIMARY KEY (judges_id, score_id)
) WITHOUT ROWID;
)sql"},
    // The audit trail: a row for every change to a score record or its item scores.
    {3, R"sql(
CREATE TABLE kt_ev_grade_audit (
  id INTEGER PRIMARY KEY,
  create_time INTEGER DEFAULT 0,
  acid TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  player_id TEXT DEFAULT '',
  judges_id TEXT DEFAULT '',
  grade_log_id TEXT DEFAULT '',
  actor TEXT DEFAULT '',
  terminal TEXT DEFAULT '',
  action TEXT DEFAULT '',
  old_score TEXT DEFAULT '',
  new_score TEXT DEFAULT '',
  old_items TEXT DEFAULT '',
  new_items TEXT DEFAULT '',
  reason TEXT DEFAULT ''
);
CREATE INDEX kt_ev_grade_audit_activity ON kt_ev_grade_audit (acid, create_time);
CREATE INDEX kt_ev_grade_audit_player ON kt_ev_grade_audit (player_id, create_time);
)sql"},
    // Each judge's private key, carried by the judge's link: existing judges get one now, new ones as they
    // are inserted (whichever code path inserts them). 128 random bits as 32 hexadecimal digits.
    {4, R"sql(
ALTER TABLE kt_ev_grade_judges ADD COLUMN judge_key TEXT;
UPDATE kt_ev_grade_judges SET judge_key = lower(hex(randomblob(16))) WHERE judge_key IS NULL;
CREATE TRIGGER kt_ev_grade_judges_key AFTER INSERT ON kt_ev_grade_judges WHEN NEW.judge_key IS NULL
BEGIN
  UPDATE kt_ev_grade_judges SET judge_key = lower(hex(randomblob(16))) WHERE id = NEW.id;
END;
)sql"},
    // The trail's per-player index cost every judge's score an insert at a random place in a second
    // b-tree; a player's history is read within its activity, which the activity index already narrows.
    {5, R"sql(
DROP INDEX IF EXISTS kt_ev_grade_audit_player;
)sql"},
    // Audience voting: the activity's two switches and the votes, one per device and player.
    {6, R"sql(
ALTER TABLE kt_ev_grade_setting ADD COLUMN audience_vote TEXT DEFAULT '0';
ALTER TABLE kt_ev_grade_setting ADD COLUMN audience_qr TEXT DEFAULT '1';
CREATE TABLE kt_ev_grade_vote (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  player_id TEXT NOT NULL,
  device_id TEXT NOT NULL,
  address TEXT DEFAULT '',
  score REAL DEFAULT 0,
  votes INTEGER DEFAULT 1,
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  UNIQUE (player_id, device_id)
);
CREATE INDEX kt_ev_grade_vote_grade ON kt_ev_grade_vote (grade_id, player_id);
CREATE INDEX kt_ev_grade_vote_activity ON kt_ev_grade_vote (acid);
)sql"},
    // Each judge's score retired and inserted its item scores in a second index, by judge; the sign-in
    // that read it finds them through the judge's records instead, deleted ones by their own index.
    {7, R"sql(
DROP INDEX IF EXISTS kt_ev_grade_log_item_judge;
CREATE INDEX kt_ev_grade_log_deleted_judge ON kt_ev_grade_log (player_id, judges_id) WHERE delete_time IS NOT NULL;
)sql"},
    // Organiser sessions signed out before their end, so that a restart does not bring them back.
    {8, R"sql(
CREATE TABLE kt_ev_signed_out (
  sid TEXT PRIMARY KEY,
  expire_time INTEGER NOT NULL
) WITHOUT ROWID;
)sql"},
    // The trimmed rule's N: how many highest and how many lowest scores it leaves out (1, as before).
    {9, R"sql(
ALTER TABLE kt_ev_grade_setting ADD COLUMN trim_count TEXT DEFAULT '1';
)sql"},
    // The organiser's deductions from a player's round result, each with its reason.
    {10, R"sql(
CREATE TABLE kt_ev_grade_penalty (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  grade_id TEXT DEFAULT '',
  player_id TEXT DEFAULT '',
  points TEXT DEFAULT '',
  reason TEXT DEFAULT '',
  create_time INTEGER DEFAULT 0,
  update_time INTEGER DEFAULT 0,
  delete_time INTEGER NULL
);
CREATE INDEX kt_ev_grade_penalty_grade ON kt_ev_grade_penalty (grade_id);
)sql"},
};

DbResult<int> UserVersion(Connection& conn) {
  Statement st(conn, "PRAGMA user_version");
  if (!st.Ok()) return st.PrepareError();
  if (st.Step() != SQLITE_ROW) return conn.LastError();
  return static_cast<int>(sqlite3_column_int(st.Raw(), 0));
}

}  // namespace

int SchemaVersion() { return std::prev(std::end(kSteps))->version; }

boost::system::result<int, std::string> Migrate(Connection& conn) {
  auto found = UserVersion(conn);
  if (!found) return "读取数据库版本失败: " + found.error().message;
  const int from = *found;
  if (from > SchemaVersion())
    return "数据库版本 " + std::to_string(from) + " 高于本程序支持的版本 " + std::to_string(SchemaVersion()) +
           "，请使用更新的程序打开";
  for (const auto& step : kSteps) {
    if (step.version <= from) continue;
    Transaction transaction(conn);
    if (!transaction.Ok()) return "数据库升级失败: " + transaction.BeginError().message;
    auto done = conn.Exec(step.sql);
    if (done) done = conn.Exec("PRAGMA user_version = " + std::to_string(step.version));
    if (done) done = transaction.Commit();
    if (!done) return "数据库升级到版本 " + std::to_string(step.version) + " 失败: " + done.error().message;
  }
  return from;
}

}  // namespace grade::store

#include "store/migrations.hpp"

#include <iterator>
#include <string_view>
#include <utility>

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
    // One live row of settings, captions and each look per activity (captions per round): two terminals
    // opening at once could each find none and insert one. Of twins already made, the newest is the one
    // every page read and edited; the others are retired (soft-deleted, so nothing is lost).
    {9, R"sql(
UPDATE kt_ev_grade_setting SET delete_time = CAST(strftime('%s', 'now') AS INTEGER) WHERE delete_time IS NULL AND id < (
  SELECT max(id) FROM kt_ev_grade_setting AS newer WHERE newer.acid = kt_ev_grade_setting.acid AND newer.delete_time IS NULL);
CREATE UNIQUE INDEX kt_ev_grade_setting_live ON kt_ev_grade_setting (acid) WHERE delete_time IS NULL;
UPDATE kt_ev_grade_player_info SET delete_time = CAST(strftime('%s', 'now') AS INTEGER) WHERE delete_time IS NULL AND id < (
  SELECT max(id) FROM kt_ev_grade_player_info AS newer WHERE newer.grade_id = kt_ev_grade_player_info.grade_id AND newer.delete_time IS NULL);
CREATE UNIQUE INDEX kt_ev_grade_player_info_live ON kt_ev_grade_player_info (grade_id) WHERE delete_time IS NULL;
UPDATE kt_ev_grade_skin_pc SET delete_time = CAST(strftime('%s', 'now') AS INTEGER) WHERE delete_time IS NULL AND id < (
  SELECT max(id) FROM kt_ev_grade_skin_pc AS newer WHERE newer.acid = kt_ev_grade_skin_pc.acid AND newer.delete_time IS NULL);
CREATE UNIQUE INDEX kt_ev_grade_skin_pc_live ON kt_ev_grade_skin_pc (acid) WHERE delete_time IS NULL;
UPDATE kt_ev_grade_skin_pc_rank SET delete_time = CAST(strftime('%s', 'now') AS INTEGER) WHERE delete_time IS NULL AND id < (
  SELECT max(id) FROM kt_ev_grade_skin_pc_rank AS newer WHERE newer.acid = kt_ev_grade_skin_pc_rank.acid AND newer.delete_time IS NULL);
CREATE UNIQUE INDEX kt_ev_grade_skin_pc_rank_live ON kt_ev_grade_skin_pc_rank (acid) WHERE delete_time IS NULL;
UPDATE kt_ev_grade_skin_h5 SET delete_time = CAST(strftime('%s', 'now') AS INTEGER) WHERE delete_time IS NULL AND id < (
  SELECT max(id) FROM kt_ev_grade_skin_h5 AS newer WHERE newer.acid = kt_ev_grade_skin_h5.acid AND newer.delete_time IS NULL);
CREATE UNIQUE INDEX kt_ev_grade_skin_h5_live ON kt_ev_grade_skin_h5 (acid) WHERE delete_time IS NULL;
UPDATE kt_ev_grade_skin_h5_rank SET delete_time = CAST(strftime('%s', 'now') AS INTEGER) WHERE delete_time IS NULL AND id < (
  SELECT max(id) FROM kt_ev_grade_skin_h5_rank AS newer WHERE newer.acid = kt_ev_grade_skin_h5_rank.acid AND newer.delete_time IS NULL);
CREATE UNIQUE INDEX kt_ev_grade_skin_h5_rank_live ON kt_ev_grade_skin_h5_rank (acid) WHERE delete_time IS NULL;
)sql"},
    // A number that every change to an activity's settings, scoring items or judges moves on, from any
    // connection or process, so that the score path may keep what it checks against in memory.
    {10, R"sql(
CREATE TABLE kt_ev_setup_version (version INTEGER NOT NULL DEFAULT 0);
INSERT INTO kt_ev_setup_version (version) VALUES (0);
CREATE TRIGGER kt_ev_grade_setting_insert_counted AFTER INSERT ON kt_ev_grade_setting BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_setting_update_counted AFTER UPDATE ON kt_ev_grade_setting BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_setting_delete_counted AFTER DELETE ON kt_ev_grade_setting BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_item_insert_counted AFTER INSERT ON kt_ev_grade_item BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_item_update_counted AFTER UPDATE ON kt_ev_grade_item BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_item_delete_counted AFTER DELETE ON kt_ev_grade_item BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_judges_insert_counted AFTER INSERT ON kt_ev_grade_judges BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_judges_update_counted AFTER UPDATE ON kt_ev_grade_judges BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
CREATE TRIGGER kt_ev_grade_judges_delete_counted AFTER DELETE ON kt_ev_grade_judges BEGIN UPDATE kt_ev_setup_version SET version = version + 1; END;
)sql"},
    // The performance timer: the activity's time per performance (0: none) and each player's overtime in a
    // round, a note beside the result.
    {11, R"sql(
ALTER TABLE kt_ev_grade_setting ADD COLUMN timer_seconds INTEGER DEFAULT 0;
CREATE TABLE kt_ev_grade_overtime (
  id INTEGER PRIMARY KEY,
  acid TEXT DEFAULT '',
  grade_id TEXT NOT NULL,
  player_id TEXT NOT NULL,
  limit_seconds INTEGER DEFAULT 0,
  used_seconds INTEGER DEFAULT 0,
  create_time INTEGER DEFAULT 0,
  UNIQUE (grade_id, player_id)
);
)sql"},
    // The trimmed rule's N: how many highest and how many lowest scores it leaves out (1, as before).
    {12, R"sql(
ALTER TABLE kt_ev_grade_setting ADD COLUMN trim_count TEXT DEFAULT '1';
)sql"},
    // The organiser's deductions from a player's round result, each with its reason.
    {13, R"sql(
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

constexpr std::pair<std::string_view, std::string_view> kStyleSheetColumns[] = {
    {"pc", "ALTER TABLE kt_ev_grade_setting ADD COLUMN pc Text default''"},
    {"h5", "ALTER TABLE kt_ev_grade_setting ADD COLUMN h5 Text default''"},
};

DbResult<int> UserVersion(Connection& conn) {
  Statement st(conn, "PRAGMA user_version");
  if (!st.Ok()) return st.PrepareError();
  if (st.Step() != SQLITE_ROW) return conn.LastError();
  return static_cast<int>(sqlite3_column_int(st.Raw(), 0));
}

}  // namespace

int SchemaVersion() { return std::prev(std::end(kSteps))->version; }

DbResult<std::vector<std::string>> AddStyleSheetColumns(Connection& conn) {
  std::vector<std::string> added;
  for (const auto& [column, sql] : kStyleSheetColumns) {
    Statement has(conn, "SELECT 1 FROM pragma_table_info('kt_ev_grade_setting') WHERE name = ?");
    if (!has.Ok()) return has.PrepareError();
    has.Bind(1, column);
    const int rc = has.Step();
    if (rc == SQLITE_ROW) continue;
    if (rc != SQLITE_DONE) return has.Error();
    if (auto done = conn.Exec(sql); !done) return done.error();
    added.emplace_back(sql);
  }
  return added;
}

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

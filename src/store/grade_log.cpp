#include "store/grade_log.hpp"

#include <algorithm>
#include <array>
#include <map>

#include "store/audit.hpp"
#include "store/backup.hpp"
#include "store/live_batch.hpp"

namespace grade::store {

namespace {

// A judge's score runs inside the write transaction, so its look-up and its write are one step; the unique
// partial index kt_ev_grade_log_live_judge still refuses a second live record per judge and player.
// No statement here returns rows by RETURNING: that makes SQLite fill and read back a scratch table each time.
constexpr std::string_view kInsertScore =
    "INSERT INTO kt_ev_grade_log (acid,player_id,grade_id,judges_id,score,judges_type,create_time,update_time,"
    "delete_time) VALUES (?,?,?,?,?,'0',?,?,NULL)";
// A later score changes only the score and its time, so that the round's and the activity's listing
// indexes, keyed by round and activity, are not rewritten; the record moves only when those differ.
constexpr std::string_view kUpdateScore = "UPDATE kt_ev_grade_log SET score = ?, update_time = ? WHERE id = ?";
constexpr std::string_view kMoveScore =
    "UPDATE kt_ev_grade_log SET acid = ?, grade_id = ?, score = ?, update_time = ? WHERE id = ?";
// Claims a score id for its judge: a row written means the id is new (the claim goes with the score's
// savepoint), none means it was applied before.
constexpr std::string_view kClaimScoreId =
    "INSERT INTO kt_ev_grade_score_id (judges_id,score_id,acid,grade_id,player_id,create_time) "
    "VALUES (?,?,?,?,?,?) ON CONFLICT DO NOTHING";
constexpr std::string_view kFindScoreId =
    "SELECT player_id FROM kt_ev_grade_score_id WHERE judges_id = ? AND score_id = ?";
// The judge's live record for the player (the unique index allows one), in field order.
constexpr std::string_view kFindLive =
    "SELECT id,acid,player_id,grade_id,judges_id,score,judges_type,create_time,update_time,delete_time"
    " FROM kt_ev_grade_log WHERE player_id = ? AND judges_id = ? AND delete_time IS NULL";
constexpr std::string_view kLiveItems =
    "SELECT id, item_id, score FROM kt_ev_grade_log_item WHERE grade_log_id = ? AND delete_time IS NULL";
// Retires the live item scores found by kLiveItems, given their lowest and highest id. A score's item
// scores are inserted together, so their ids run on: walking that range of the table changes each row
// in one pass, where walking the index that the change removes them from makes SQLite gather them first.
constexpr std::string_view kRetireItems =
    "UPDATE kt_ev_grade_log_item NOT INDEXED SET delete_time = ? WHERE id BETWEEN ? AND ? AND grade_log_id = ?"
    " AND delete_time IS NULL";

// New item scores go in with one statement per kItemRows of them: a statement's fixed cost (its
// transaction check, cursors, end) is then paid once for a whole score's items. The values all rows share
// are bound once: ?1 acid, ?2 score record, ?3 round, ?4 player, ?5 judge, ?6 time; row r's item id and
// score are ?(7 + 2r) and ?(8 + 2r).
constexpr std::size_t kItemRows = 16;

const std::string& InsertItems(std::size_t rows) {
  static const auto texts = [] {
    std::array<std::string, kItemRows + 1> all;
    for (std::size_t n = 1; n <= kItemRows; ++n) {
      auto& sql = all[n];
      sql = "INSERT INTO kt_ev_grade_log_item (acid,item_id,grade_log_id,grade_id,player_id,judges_id,score,"
            "create_time,update_time,delete_time) VALUES ";
      for (std::size_t row = 0; row < n; ++row) {
        if (row) sql += ",";
        sql += "(?1,?" + std::to_string(7 + 2 * row) + ",?2,?3,?4,?5,?" + std::to_string(8 + 2 * row) + ",?6,?6,NULL)";
      }
    }
    return all;
  }();
  return texts[rows];
}

// Binds text that outlives the statement's use (the statement is reset when its guard ends), so SQLite
// need not copy it.
void BindKept(Statement& st, int index, const std::string& text) {
  sqlite3_bind_text(st.Raw(), index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Read with one statement prepared once: this runs for every score.
DbResult<std::optional<GradeLog>> FindLive(Connection& conn, const ScoreEntry& entry) {
  Statement st(conn, kFindLive);
  if (!st.Ok()) return st.PrepareError();
  BindKept(st, 1, entry.player_id);
  BindKept(st, 2, entry.judges_id);
  std::optional<GradeLog> found;
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    auto& record = found.emplace();
    record.id = st.Int(0);
    record.acid = st.Text(1);
    record.player_id = st.Text(2);
    record.grade_id = st.Text(3);
    record.judges_id = st.Text(4);
    record.score = st.Text(5);
    record.judges_type = st.Text(6);
    record.create_time = st.Int(7);
    record.update_time = st.Int(8);
    if (!st.IsNull(9)) record.delete_time = st.Int(9);
  }
  if (rc != SQLITE_DONE) return st.Error();
  return found;
}

// Writes the judge's record: the one found is changed in place, else a new one is inserted. Returns its id.
DbResult<std::int64_t> WriteRecord(Connection& conn, const ScoreEntry& entry, const std::optional<GradeLog>& found,
                                   std::int64_t now) {
  if (!found) {
    Statement st(conn, kInsertScore);
    if (!st.Ok()) return st.PrepareError();
    BindKept(st, 1, entry.acid);
    BindKept(st, 2, entry.player_id);
    BindKept(st, 3, entry.grade_id);
    BindKept(st, 4, entry.judges_id);
    BindKept(st, 5, entry.score);
    st.Bind(6, now);
    st.Bind(7, now);
    if (st.Step() != SQLITE_DONE) return st.Error();
    return sqlite3_last_insert_rowid(conn.Raw());
  }
  const bool moved = found->acid != entry.acid || found->grade_id != entry.grade_id;
  Statement st(conn, moved ? kMoveScore : kUpdateScore);
  if (!st.Ok()) return st.PrepareError();
  int index = 1;
  if (moved) {
    BindKept(st, index++, entry.acid);
    BindKept(st, index++, entry.grade_id);
  }
  BindKept(st, index++, entry.score);
  st.Bind(index++, now);
  st.Bind(index, found->id);
  if (st.Step() != SQLITE_DONE) return st.Error();
  return found->id;
}

// Replaces the item scores of score record `log_id` and returns the old ones as the audit trail keeps them.
DbResult<std::string> ReplaceItemScores(Connection& conn, const ScoreEntry& entry, const std::string& log_id,
                                        std::int64_t now) {
  std::map<std::string, std::string> before;  // in item-id order, as ItemScoresText gives them
  std::int64_t first_id = 0, last_id = 0;
  {
    Statement st(conn, kLiveItems);
    if (!st.Ok()) return st.PrepareError();
    BindKept(st, 1, log_id);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) {
      const std::int64_t row_id = st.Int(0);
      if (before.empty() || row_id < first_id) first_id = row_id;
      if (before.empty() || row_id > last_id) last_id = row_id;
      before[st.Text(1)] = st.Text(2);
    }
    if (rc != SQLITE_DONE) return st.Error();
  }
  // Nothing to retire (a first score) costs only the look-up above.
  if (!before.empty()) {
    Statement st(conn, kRetireItems);
    if (!st.Ok()) return st.PrepareError();
    st.Bind(1, now);
    st.Bind(2, first_id);
    st.Bind(3, last_id);
    BindKept(st, 4, log_id);
    if (st.Step() != SQLITE_DONE) return st.Error();
  }
  const auto& items = *entry.item_scores;
  for (std::size_t first = 0; first < items.size(); first += kItemRows) {
    const std::size_t rows = std::min(kItemRows, items.size() - first);
    Statement st(conn, InsertItems(rows));
    if (!st.Ok()) return st.PrepareError();
    BindKept(st, 1, entry.acid);
    BindKept(st, 2, log_id);
    BindKept(st, 3, entry.grade_id);
    BindKept(st, 4, entry.player_id);
    BindKept(st, 5, entry.judges_id);
    st.Bind(6, now);
    for (std::size_t row = 0; row < rows; ++row) {
      const auto& [item_id, score] = items[first + row];
      BindKept(st, static_cast<int>(7 + 2 * row), item_id);
      BindKept(st, static_cast<int>(8 + 2 * row), score);
    }
    // A score is stored whole or not at all.
    if (st.Step() != SQLITE_DONE) return st.Error();
  }
  return ItemScoresJson(before);
}

}  // namespace

DbResult<GradeLog> GradeLog::StoreScore(const ScoreEntry& entry, bool* replayed) {
  if (replayed) *replayed = false;
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  Transaction tx(**conn);
  if (!tx.Ok()) return tx.BeginError();

  const auto now = Now();
  if (!entry.score_id.empty()) {
    bool claimed = false;
    {
      Statement st(**conn, kClaimScoreId);
      if (!st.Ok()) return st.PrepareError();
      BindKept(st, 1, entry.judges_id);
      BindKept(st, 2, entry.score_id);
      BindKept(st, 3, entry.acid);
      BindKept(st, 4, entry.grade_id);
      BindKept(st, 5, entry.player_id);
      st.Bind(6, now);
      if (st.Step() != SQLITE_DONE) return st.Error();
      claimed = sqlite3_changes((*conn)->Raw()) > 0;
    }
    if (!claimed) {
      if (replayed) *replayed = true;
      auto applied = Applied(entry.judges_id, entry.score_id);
      return applied ? *applied : DbResult<GradeLog>(NotFoundError());
    }
  }

  auto live = FindLive(**conn, entry);
  if (!live) return live.error();
  auto& found = *live;
  auto id = WriteRecord(**conn, entry, found, now);
  if (!id) return id.error();

  // An existing record stays the working record as found; a new one is what was just written.
  const bool existed = found.has_value();
  GradeLog working;
  if (existed) {
    working = std::move(*found);
  } else {
    working.id = *id;
    working.acid = entry.acid;
    working.player_id = entry.player_id;
    working.grade_id = entry.grade_id;
    working.judges_id = entry.judges_id;
    working.judges_type = "0";
    working.create_time = working.update_time = now;
  }

  GradeAudit audit{.acid = entry.acid,
                   .grade_id = entry.grade_id,
                   .player_id = entry.player_id,
                   .judges_id = entry.judges_id,
                   .grade_log_id = std::to_string(*id),
                   .actor = "judge",
                   .terminal = entry.terminal,
                   .action = existed ? "changed" : "created",
                   .old_score = existed ? std::move(working.score) : std::string(),
                   .new_score = entry.score};
  working.score = entry.score;
  if (entry.item_scores) {
    auto before = ReplaceItemScores(**conn, entry, audit.grade_log_id, now);
    if (!before) return before.error();
    audit.old_items = std::move(*before);
    audit.new_items = ItemScoresJson(*entry.item_scores);
  }

  if (auto appended = AppendAudit(audit); !appended) return appended.error();
  if (auto committed = tx.Commit(); !committed) return committed.error();
  return working;
}

std::optional<DbResult<GradeLog>> GradeLog::Applied(std::string_view judges_id, std::string_view score_id) {
  auto conn = CurrentConnection();
  if (!conn) return DbResult<GradeLog>(conn.error());
  std::string player_id;
  {
    Statement st(**conn, kFindScoreId);
    if (!st.Ok()) return DbResult<GradeLog>(st.PrepareError());
    st.Bind(1, judges_id);
    st.Bind(2, score_id);
    const int rc = st.Step();
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) return DbResult<GradeLog>(st.Error());
    player_id = st.Text(0);
  }
  return DetailByCon({{"player_id", player_id}, {"judges_id", std::string(judges_id)}});
}

std::vector<DbResult<GradeLog>> GradeLog::StoreScores(std::span<const ScoreEntry> entries,
                                                      std::vector<bool>* replayed) {
  auto stored = StoreLiveBatch(entries, {});
  if (replayed) *replayed = std::move(stored.replayed);
  return std::move(stored.scores);
}

}  // namespace grade::store

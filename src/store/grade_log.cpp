#include "store/grade_log.hpp"

#include <map>

#include "store/audit.hpp"
#include "store/backup.hpp"

namespace grade::store {

namespace {

// The unique partial index kt_ev_grade_log_live_judge makes this the one live record per judge and
// player: a racing first score turns into an update instead of a second record.
constexpr std::string_view kUpsertScore =
    "INSERT INTO kt_ev_grade_log (acid,player_id,grade_id,judges_id,score,judges_type,create_time,update_time,"
    "delete_time) VALUES (?,?,?,?,?,'0',?,?,NULL)"
    " ON CONFLICT (player_id,judges_id) WHERE delete_time IS NULL DO UPDATE SET acid=excluded.acid,"
    "grade_id=excluded.grade_id,score=excluded.score,update_time=excluded.update_time RETURNING id";
// Claims a score id for its judge: a row back means the id is new (the claim goes with the score's
// savepoint), none means it was applied before.
constexpr std::string_view kClaimScoreId =
    "INSERT INTO kt_ev_grade_score_id (judges_id,score_id,acid,grade_id,player_id,create_time) "
    "VALUES (?,?,?,?,?,?) ON CONFLICT DO NOTHING RETURNING 1";
constexpr std::string_view kFindScoreId =
    "SELECT player_id FROM kt_ev_grade_score_id WHERE judges_id = ? AND score_id = ?";
// The judge's live record for the player (the unique index allows one), in field order.
constexpr std::string_view kFindLive =
    "SELECT id,acid,player_id,grade_id,judges_id,score,judges_type,create_time,update_time,delete_time"
    " FROM kt_ev_grade_log WHERE player_id = ? AND judges_id = ? AND delete_time IS NULL";
// A score's item scores are replaced whole: the old ones are retired (and read back for the audit row in
// the same step) and the new ones written with one statement each, prepared once.
constexpr std::string_view kRetireItems =
    "UPDATE kt_ev_grade_log_item SET delete_time = ? WHERE grade_log_id = ? AND delete_time IS NULL"
    " RETURNING item_id, score";
constexpr std::string_view kInsertItem =
    "INSERT INTO kt_ev_grade_log_item (acid,item_id,grade_log_id,grade_id,player_id,judges_id,score,"
    "create_time,update_time,delete_time) VALUES (?,?,?,?,?,?,?,?,?,NULL)";

// Read with one statement prepared once: this runs for every score.
DbResult<std::optional<GradeLog>> FindLive(Connection& conn, const ScoreEntry& entry) {
  Statement st(conn, kFindLive);
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, std::string_view(entry.player_id));
  st.Bind(2, std::string_view(entry.judges_id));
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

// Replaces the item scores of score record `log_id` and returns the old ones as the audit trail keeps them.
DbResult<std::string> ReplaceItemScores(Connection& conn, const ScoreEntry& entry, const std::string& log_id,
                                        std::int64_t now) {
  std::map<std::string, std::string> before;
  {
    Statement st(conn, kRetireItems);
    if (!st.Ok()) return st.PrepareError();
    st.Bind(1, now);
    st.Bind(2, log_id);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) before.emplace(st.Text(0), st.Text(1));
    if (rc != SQLITE_DONE) return st.Error();
  }
  Statement st(conn, kInsertItem);
  if (!st.Ok()) return st.PrepareError();
  for (const auto& [item_id, score] : *entry.item_scores) {
    st.Bind(1, std::string_view(entry.acid));
    st.Bind(2, std::string_view(item_id));
    st.Bind(3, std::string_view(log_id));
    st.Bind(4, std::string_view(entry.grade_id));
    st.Bind(5, std::string_view(entry.player_id));
    st.Bind(6, std::string_view(entry.judges_id));
    st.Bind(7, std::string_view(score));
    st.Bind(8, now);
    st.Bind(9, now);
    // A score is stored whole or not at all.
    if (st.Step() != SQLITE_DONE) return st.Error();
    st.Reset();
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
      st.Bind(1, std::string_view(entry.judges_id));
      st.Bind(2, std::string_view(entry.score_id));
      st.Bind(3, std::string_view(entry.acid));
      st.Bind(4, std::string_view(entry.grade_id));
      st.Bind(5, std::string_view(entry.player_id));
      st.Bind(6, now);
      const int rc = st.Step();
      if (rc == SQLITE_ROW) claimed = true;
      else if (rc != SQLITE_DONE) return st.Error();
      if (claimed) {
        if (auto done = detail::RunToEnd(st); !done) return done.error();
      }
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
  // Read before the record found becomes the working record below.
  const bool existed = found.has_value();
  const std::string old_score = existed ? found->score : std::string();

  std::int64_t id = 0;
  {
    Statement st(**conn, kUpsertScore);
    if (!st.Ok()) return st.PrepareError();
    st.Bind(1, std::string_view(entry.acid));
    st.Bind(2, std::string_view(entry.player_id));
    st.Bind(3, std::string_view(entry.grade_id));
    st.Bind(4, std::string_view(entry.judges_id));
    st.Bind(5, std::string_view(entry.score));
    st.Bind(6, now);
    st.Bind(7, now);
    if (st.Step() != SQLITE_ROW) return st.Error();
    id = st.Int(0);
    if (auto done = detail::RunToEnd(st); !done) return done.error();
  }

  // An existing record stays the working record as found; a new one is what was just written.
  GradeLog working;
  if (found && found->id == id) {
    working = std::move(*found);
  } else {
    working.id = id;
    working.acid = entry.acid;
    working.player_id = entry.player_id;
    working.grade_id = entry.grade_id;
    working.judges_id = entry.judges_id;
    working.judges_type = "0";
    working.create_time = working.update_time = now;
  }
  working.score = entry.score;

  GradeAudit audit{.acid = entry.acid,
                   .grade_id = entry.grade_id,
                   .player_id = entry.player_id,
                   .judges_id = entry.judges_id,
                   .grade_log_id = std::to_string(id),
                   .actor = "judge",
                   .terminal = entry.terminal,
                   .action = existed ? "changed" : "created",
                   .old_score = old_score,
                   .new_score = entry.score};
  if (entry.item_scores) {
    auto before = ReplaceItemScores(**conn, entry, audit.grade_log_id, now);
    if (!before) return before.error();
    audit.old_items = std::move(*before);
    audit.new_items = ItemScoresJson({entry.item_scores->begin(), entry.item_scores->end()});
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
  std::vector<DbResult<GradeLog>> results;
  results.reserve(entries.size());
  if (replayed) replayed->assign(entries.size(), false);
  auto fail_all = [&](const DbError& error) {
    results.clear();
    results.resize(entries.size(), error);
    return results;
  };
  auto conn = CurrentConnection();
  if (!conn) return fail_all(conn.error());
  Transaction tx(**conn);
  if (!tx.Ok()) return fail_all(tx.BeginError());

  for (const auto& entry : entries) {
    // Some failures (I/O, a full disk) make SQLite roll back the whole transaction: everything stored
    // before is gone then, and nothing more may run outside the transaction.
    if (!(*conn)->InTransaction()) return fail_all({SQLITE_ABORT, "the score batch was rolled back"});
    bool again = false;
    results.push_back(StoreScore(entry, &again));
    if (replayed) (*replayed)[results.size() - 1] = again;
  }
  if (!(*conn)->InTransaction()) return fail_all({SQLITE_ABORT, "the score batch was rolled back"});
  if (auto committed = tx.Commit(); !committed) return fail_all(committed.error());
  NoteScoreWrite();
  return results;
}

}  // namespace grade::store

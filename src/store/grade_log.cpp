#include "store/grade_log.hpp"

#include "store/grade_log_item.hpp"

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

}  // namespace

ListResult<GradeLog> GradeLog::GetList(const Conditions& conditions, std::string_view page,
                                       std::string_view limit) {
  return Table<GradeLog>::GetList(conditions, page, limit);
}

DbResult<GradeLog> GradeLog::Detail(const Value& id) { return Table<GradeLog>::Detail(id); }

DbResult<GradeLog> GradeLog::DetailByCon(const Conditions& conditions) {
  return Table<GradeLog>::DetailByCon(conditions);
}

DbResult<GradeLog> GradeLog::Create(const Fields& fields) {
  auto log = Table<GradeLog>::Fresh();
  CopyFields(log, fields, {"acid", "score", "grade_id", "player_id", "judges_id"});
  log.judges_type = "0";
  if (auto inserted = Table<GradeLog>::Insert(log); !inserted) return inserted.error();
  return log;
}

DbResult<void> GradeLog::Edit(const Conditions& conditions, const Values& values) {
  return Table<GradeLog>::Edit(conditions, values);
}

DbResult<void> GradeLog::Del(const Conditions& conditions) { return Table<GradeLog>::Del(conditions); }
DbResult<void> GradeLog::Clear(const Conditions& conditions) { return Table<GradeLog>::Del(conditions); }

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
    std::optional<std::string> applied;  // the player the score was stored for
    if (!claimed) {
      Statement st(**conn, kFindScoreId);
      if (!st.Ok()) return st.PrepareError();
      st.Bind(1, std::string_view(entry.judges_id));
      st.Bind(2, std::string_view(entry.score_id));
      const int rc = st.Step();
      if (rc == SQLITE_ROW) applied = st.Text(0);
      else if (rc != SQLITE_DONE) return st.Error();
    }
    if (applied) {
      if (replayed) *replayed = true;
      // The judge's live record for that player as it is now; not found when it was deleted since.
      return DetailByCon({{"player_id", *applied}, {"judges_id", entry.judges_id}});
    }
  }

  auto found = DetailByCon({{"player_id", entry.player_id}, {"judges_id", entry.judges_id}});
  if (!found && !IsNotFound(found.error())) return found.error();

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
    working = GradeLog{.id = id,
                       .acid = entry.acid,
                       .player_id = entry.player_id,
                       .grade_id = entry.grade_id,
                       .judges_id = entry.judges_id,
                       .score = entry.score,
                       .judges_type = "0",
                       .create_time = now,
                       .update_time = now,
                       .delete_time = std::nullopt};
  }
  working.score = entry.score;

  if (entry.item_scores) {
    const auto log_id = std::to_string(id);
    if (auto cleared = GradeLogItem::Del({{"grade_log_id", log_id}}); !cleared) return cleared.error();
    for (const auto& [item_id, score] : *entry.item_scores) {
      auto created = GradeLogItem::Create({{"acid", entry.acid},
                                           {"grade_log_id", log_id},
                                           {"grade_id", entry.grade_id},
                                           {"player_id", entry.player_id},
                                           {"judges_id", entry.judges_id},
                                           {"item_id", item_id},
                                           {"score", score}});
      // A score is stored whole or not at all.
      if (!created) return created.error();
    }
  }

  if (auto committed = tx.Commit(); !committed) return committed.error();
  return working;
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
  return results;
}

}  // namespace grade::store

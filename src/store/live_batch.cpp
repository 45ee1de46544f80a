#include "store/live_batch.hpp"

#include "store/backup.hpp"
#include "store/database.hpp"

namespace grade::store {

LiveBatchResult StoreLiveBatch(std::span<const ScoreEntry> scores, std::span<const Vote> votes) {
  LiveBatchResult out;
  out.replayed.assign(scores.size(), false);
  auto fail_all = [&](const DbError& error) {
    out.scores.assign(scores.size(), error);
    out.replayed.assign(scores.size(), false);
    out.votes.assign(votes.size(), error);
    return out;
  };
  // The one owner of the batch's transaction: each score runs in a savepoint of its own inside it, the
  // votes in another, and only this commit makes any of them durable.
  auto conn = CurrentConnection();
  if (!conn) return fail_all(conn.error());
  Transaction tx(**conn);
  if (!tx.Ok()) return fail_all(tx.BeginError());
  out.scores.reserve(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) {
    // Some failures (I/O, a full disk) make SQLite roll back the whole transaction: everything stored
    // before is gone then, and nothing more may run outside the transaction.
    if (!(*conn)->InTransaction()) return fail_all({SQLITE_ABORT, "the score batch was rolled back"});
    bool again = false;
    out.scores.push_back(GradeLog::StoreScore(scores[i], &again));
    out.replayed[i] = again;
  }
  if (!votes.empty()) {
    if (!(*conn)->InTransaction()) return fail_all({SQLITE_ABORT, "the live batch was rolled back"});
    out.votes = Audience::StoreVotes(votes);
  }
  if (!(*conn)->InTransaction()) return fail_all({SQLITE_ABORT, "the live batch was rolled back"});
  if (auto committed = tx.Commit(); !committed) return fail_all(committed.error());
  if (!scores.empty()) NoteScoreWrite();
  return out;
}

}  // namespace grade::store
